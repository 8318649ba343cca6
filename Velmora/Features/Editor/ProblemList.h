// The jump's problems as the editor and the review list them: duplicates dropped, most important first, each
// with its severity and the one control that helps fix it (select a booking, open the editor on an item, or a
// help link). Values only; the views and the project editor act on them.
#pragma once

#include "Velmora/Models/Project/EditItemToShow.h"
#include "Velmora/Models/Project/ProjectError.h"

#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

// Where the list is shown: at the top of the Review column, or in the clip editor.
enum class ProblemListPlace { review, edit };

struct ProblemRow {
    enum class Action { none, selectBooking, showEdit, link };

    ProjectError error;
    Action action = Action::none;
    std::string actionTitle; // "Select", "Check", "Open Edit View", "Position Manually", "Read More"
    // For showEdit: what to show, none for the editor's default.
    std::optional<EditItemToShow> item;
};

// `canShowEdit`: the container can open the editor on an item.
std::vector<ProblemRow> problemRows(const std::vector<ProjectError>& errors, ProblemListPlace place, bool canShowEdit);

// The rows as the views list them: each {message, severity (0 serious, 1 warning, 2 notice), action (the
// control's title, "" without one)}.
QVariantList problemListModel(const std::vector<ProblemRow>& rows);

// What each container does for a row's control.
struct ProblemActions {
    std::function<void()> selectBooking;
    std::function<void(const std::optional<EditItemToShow>&)> showEdit;
    std::function<void(const QUrl&)> openLink;
};

// Runs the control of row `index`; an index out of range does nothing.
void runProblemAction(const std::vector<ProblemRow>& rows, int index, const ProblemActions& actions);

} // namespace vlm
