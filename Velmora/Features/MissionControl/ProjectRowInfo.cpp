/*
 * Derives a project row's texts, colour names, badge symbols and status lines afresh on each call,
 * keeping no state between calls. The processor form of statusLines gathers the steps in pipeline
 * order, lets the explicit-steps form word them, then attaches progress nodes by index, so both
 * must skip the same steps. The badge column likewise extends the camera badges and keeps their
 * order.
 */
#include "Velmora/Features/MissionControl/ProjectRowInfo.h"

#include <fmt/format.h>

namespace vlm::projectRow {

std::optional<std::string> activeSection(ProjectListState state) {
    // The sections rest on the numeric order of ProjectListState, so inserting or reordering
    // enumerators moves projects between sections without a compile error. A value outside 0 to 6
    // gets no section.
    const int s = static_cast<int>(state);
    if (s >= 1 && s <= 4)
        return "Needs Action";
    if (s == 0 || s == 5 || s == 6)
        return "Processing";
    return std::nullopt;
}

std::string backgroundColourName(ProjectListState state) {
    switch (state) {
    case ProjectListState::hasErrors:
    case ProjectListState::stepFailed:
        return "ProjectErrors";
    case ProjectListState::hasWarnings:
        return "ProjectMinorErrors";
    case ProjectListState::readyForReview:
        return "ProjectNeedsReview";
    default:
        return {};
    }
}

bool reviewIsSuggested(ProjectListState state) {
    return state == ProjectListState::hasWarnings || state == ProjectListState::readyForReview;
}

bool editIsSuggested(ProjectListState state) { return state == ProjectListState::hasErrors; }

bool hasCensorship(const Project& project) {
    // A project without video sources counts as uncensored; otherwise the first clip with a censor
    // range settles the answer.
    const auto& video = project.videoSources();
    if (!video)
        return false;
    for (const auto& source : video->sources())
        for (const auto& clip : source->clips())
            if (!clip->censorRanges().empty())
                return true;
    return false;
}

bool hasUnpaidBooking(const Project& project) { return project.booking() && !project.booking()->paid(); }

std::optional<std::string> filmerLine(const Project& project, const BookingsProvider& filmers) {
    std::string line;
    for (const auto& id : {project.filmerVideographerId(), project.filmerSelfieId()}) {
        if (!id)
            continue;
        // Unset and unknown ids are both skipped, and the separator depends on the text gathered
        // so far, so a selfie filmer known alone gets no leading comma.
        if (auto filmer = filmers.filmer(*id))
            line += (line.empty() ? "" : ", ") + filmer->name;
    }
    if (line.empty())
        return std::nullopt;
    return line;
}

std::vector<std::string> cameraTypeBadges(const SourceTypes& types) {
    std::vector<std::string> badges;
    // Holding both roles replaces the two separate badges with one; an empty set adds no camera
    // badge.
    if (types.cameraTypes.count(CameraType::videographer) && types.cameraTypes.count(CameraType::handcam))
        badges.push_back("star.circle");
    else
        for (auto t : types.cameraTypes)
            badges.push_back(t == CameraType::handcam ? "handcam" : "video");
    if (types.hasManualStills)
        badges.push_back("camera");
    return badges;
}

std::vector<std::string> sourceTypeBadges(const SourceTypes& types, bool isFavourite, bool hasUnpaidBooking) {
    auto badges = cameraTypeBadges(types);
    if (hasUnpaidBooking)
        badges.push_back("unpaid");
    if (isFavourite)
        badges.push_back("heart.circle");
    return badges;
}

std::string stepTitle(ProcessStepType type) {
    switch (type) {
    case ProcessStepType::findBooking:
        return "Find Booking";
    case ProcessStepType::analyse:
        return "Analyse";
    case ProcessStepType::photos:
        return "Photos";
    case ProcessStepType::render:
        return "Render";
    case ProcessStepType::upload:
        return "Upload";
    }
    return {};
}

std::vector<StatusLine> statusLines(const std::vector<std::pair<ProcessStepType, StepStatus>>& steps, bool showAll) {
    std::vector<StatusLine> lines;
    for (const auto& [type, status] : steps) {
        if (status.kind() == StepStatus::Case::done)
            continue;
        // Positional values follow the field order of StatusLine: title, detail, bold, failed,
        // showsProgress. Reordering the fields there would silently swap the flags; progress stays
        // null here.
        StatusLine line{stepTitle(type), {}, showAll, status.kind() == StepStatus::Case::failed, false};
        switch (status.kind()) {
        case StepStatus::Case::retrying:
            line.detail = fmt::format(" - Retry #{}", status.attempt());
            break;
        case StepStatus::Case::queued:
            line.detail = " - Queued";
            break;
        case StepStatus::Case::running:
            // The full form shows the step's progress bar; the compact one only its title.
            line.showsProgress = showAll;
            break;
        case StepStatus::Case::failed:
            line.detail = " - Failed";
            break;
        case StepStatus::Case::blocked:
        case StepStatus::Case::waitingForUpload:
            line.detail = " - " + status.displayText();
            break;
        default:
            break;
        }
        lines.push_back(std::move(line));
        // The compact form ends at the first unfinished step: with done, running, queued it
        // returns just the running one.
        if (!showAll)
            break;
    }
    return lines;
}

std::vector<StatusLine> statusLines(const ProjectProcessor& processor, bool showAll) {
    std::vector<std::pair<ProcessStepType, StepStatus>> steps;
    std::vector<TYProgress*> progress; // of the steps not done, in order: one per line
    for (auto type : {ProcessStepType::findBooking, ProcessStepType::analyse, ProcessStepType::photos,
                      ProcessStepType::render, ProcessStepType::upload})
        if (auto* step = processor.firstStep(type)) {
            steps.emplace_back(type, step->status());
            // This must match the done test in the other overload. With findBooking done, analyse
            // running and photos queued, progress[0] and lines[0] both belong to analyse. A null
            // node is pushed too, since leaving it out would shift later entries.
            if (step->status().kind() != StepStatus::Case::done)
                progress.push_back(step->runProgress().get());
        }
    auto lines = statusLines(steps, showAll);
    for (std::size_t i = 0; i < lines.size() && i < progress.size(); ++i)
        if (lines[i].showsProgress)
            lines[i].progress = progress[i];
    return lines;
}

} // namespace vlm::projectRow
