/*
 * Turns a jump's errors into rows and runs the control of a row. problemRows drops repeats, sorts,
 * and lets rowFor choose the control by the kind of error; problemListModel flattens the rows for
 * the views. runProblemAction takes an index into the sorted rows, so the rows given to it must be
 * built from the same errors, place and canShowEdit as those the view shows.
 */
#include "Velmora/Features/Editor/ProblemList.h"

#include "VLMAPI/Endpoints.h"

#include <QVariantMap>

#include <algorithm>

namespace vlm {

namespace {

ProblemRow rowFor(const ProjectError& error, ProblemListPlace place, bool canShowEdit) {
    using Case = ProjectError::Case;
    using Action = ProblemRow::Action;
    ProblemRow row{error, Action::none, {}, std::nullopt};
    // When the container cannot open the editor the row stays without a control, but the problem
    // is still listed.
    const auto edit = [&](const char* title, std::optional<EditItemToShow> item) {
        if (!canShowEdit)
            return;
        row.action = Action::showEdit;
        row.actionTitle = title;
        row.item = std::move(item);
    };
    switch (error.kind()) {
    case Case::editTooLong:
    case Case::noClips:
    case Case::missingProductPart:
    case Case::lowFPS:
    case Case::notGoPro:
    case Case::noMusic:
    case Case::clipMissingAtPlan:
    case Case::clipFileReplaced:
    case Case::renderFailed:
    case Case::stepFailed: break;
    case Case::noBooking:
        row.action = Action::selectBooking;
        row.actionTitle = "Select";
        break;
    case Case::duplicateCameraTypes:
    case Case::outOfOrder: edit("Check", std::nullopt); break;
    case Case::missingClipType:
    case Case::freefallReadFromPicture:
        // Only the review offers this; in the editor the row is listed without a control, as the
        // editor is open already.
        if (place == ProblemListPlace::review)
            edit("Open Edit View", std::nullopt);
        break;
    case Case::interestPointNotPositioned:
        // Without an interest type in the payload there is no point to go to, and the row gets no
        // control.
        if (const auto* type = std::get_if<InterestType>(&error.payload()))
            edit("Position Manually", EditItemToShow{*type});
        break;
    case Case::shortFreefall: edit("Check", EditItemToShow{InterestType::exit}); break;
    case Case::overlyLongIntroInterview: edit("Check", EditItemToShow{ClipType::introInterview}); break;
    case Case::notEnoughPaddingForCrossfade: edit("Check", EditItemToShow{InterestType::landing}); break;
    case Case::combinedLandingAndInterview: edit("Check", EditItemToShow{ClipType::landingAndInterview}); break;
    case Case::notFullFrame:
        row.action = Action::link;
        row.actionTitle = "Read More";
        break;
    }
    return row;
}

} // namespace

std::vector<ProblemRow> problemRows(const std::vector<ProjectError>& errors, ProblemListPlace place, bool canShowEdit) {
    std::vector<ProjectError> unique;
    for (const auto& e : errors)
        if (std::find(unique.begin(), unique.end(), e) == unique.end())
            unique.push_back(e);
    // Errors of equal rank keep the order they came in: ranks 2, 1, 2 give the second error, then
    // the first, then the third.
    std::stable_sort(unique.begin(), unique.end(),
                     [](const ProjectError& a, const ProjectError& b) { return a.sortRank() < b.sortRank(); });
    std::vector<ProblemRow> rows;
    rows.reserve(unique.size());
    for (const auto& e : unique)
        rows.push_back(rowFor(e, place, canShowEdit));
    return rows;
}

QVariantList problemListModel(const std::vector<ProblemRow>& rows) {
    QVariantList list;
    for (const auto& row : rows)
        list.push_back(QVariantMap{{"message", QString::fromStdString(row.error.message())},
                                   {"severity", int(row.error.severity())},
                                   {"action", QString::fromStdString(row.actionTitle)}});
    return list;
}

void runProblemAction(const std::vector<ProblemRow>& rows, int index, const ProblemActions& actions) {
    if (index < 0 || index >= int(rows.size()))
        return;
    const auto& row = rows[std::size_t(index)];
    switch (row.action) {
    case ProblemRow::Action::none:
        break;
    case ProblemRow::Action::selectBooking:
        // A container may leave a callback empty; calling an empty std::function would throw, so
        // the control then does nothing.
        if (actions.selectBooking)
            actions.selectBooking();
        break;
    case ProblemRow::Action::showEdit:
        if (actions.showEdit)
            actions.showEdit(row.item);
        break;
    case ProblemRow::Action::link:
        if (actions.openLink)
            actions.openLink(Endpoints::aspectRatioInfo());
        break;
    }
}

} // namespace vlm
