// What a project row and its badge column show, derived from the project each time the row is drawn:
// section of the active list, tint, suggested action, censorship and TV marks, unpaid mark, filmer line,
// source badges (symbol names of the icon table) and the status lines of the pipeline. Pure functions of
// their inputs; main thread (they read projects).
#pragma once

#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Models/Project/Project.h"

#include <optional>
#include <string>
#include <vector>

namespace vlm {

namespace projectRow {

// "Needs Action" for states 1-4, "Processing" for 0, 5 and 6, none for an uploaded project.
std::optional<std::string> activeSection(ProjectListState state);
// "ProjectErrors", "ProjectMinorErrors", "ProjectNeedsReview", or empty for the window background.
std::string backgroundColourName(ProjectListState state);
bool reviewIsSuggested(ProjectListState state);
bool editIsSuggested(ProjectListState state);

bool hasCensorship(const Project& project);
bool hasUnpaidBooking(const Project& project);
// Videographer filmer, then selfie filmer, names the provider knows joined by ", "; none when none is known.
std::optional<std::string> filmerLine(const Project& project, const BookingsProvider& filmers);

// The camera badge ("star.circle" for both roles, else "video" or "handcam") and the stills badge ("camera").
std::vector<std::string> cameraTypeBadges(const SourceTypes& types);
// The badge column: camera badges, then "unpaid" and "heart.circle" when those marks apply.
std::vector<std::string> sourceTypeBadges(const SourceTypes& types, bool isFavourite, bool hasUnpaidBooking);

struct StatusLine {
    std::string title;
    std::string detail;  // " - Queued", " - Retry #2", ...; empty when the state adds nothing
    bool bold = false;   // the full form shows titles in bold
    bool failed = false; // drawn red, the detail wraps
    bool showsProgress = false;
    // The running step's progress node (its fraction drawn by the bar); none: the step measures nothing.
    TYProgress* progress = nullptr;
    bool operator==(const StatusLine&) const = default;
};

// Display title of a step kind.
std::string stepTitle(ProcessStepType type);
// One line per step not done (all of them when `showAll`, else the first only); empty when all are done.
std::vector<StatusLine> statusLines(const ProjectProcessor& processor, bool showAll);
// The same from explicit steps in run order (tests and previews).
std::vector<StatusLine> statusLines(const std::vector<std::pair<ProcessStepType, StepStatus>>& steps, bool showAll);

} // namespace projectRow

} // namespace vlm
