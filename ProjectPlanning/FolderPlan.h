// The render plan of a project folder as the application cooks it: the project read from its "project2.json",
// its clips found in the imports folder, the clips' analyses from the analysis cache (never a new analysis),
// the music folder, and the handcam's telemetry for the flip. The developer tool vlm-plan and the golden plans
// of fixture projects both go through here. Main thread.
#pragma once

#include "RenderPlanner/RecipeBook.h"

#include <QCoroTask>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

struct FolderPlanOptions {
    // Where the clips' imported files are; the application's imports folder when absent.
    std::optional<std::filesystem::path> importsFolder;
    // The analysis cache; "<data folder>/analysis" when absent.
    std::optional<std::filesystem::path> analysisCacheFolder;
    // The model fingerprint that names the cache files; from the installed models when absent. Without one the
    // clips have no analysis.
    std::optional<std::string> analysisFingerprint;
    // The music folder to choose from; without one the plan has no music source.
    std::optional<std::filesystem::path> musicFolder;
    // The dropzone the plan names; a dropzone with no name, contacts or logos when absent.
    std::shared_ptr<DropzoneDisplayDetails> dropzone;
    // Audio groups numbered from 1 in each plan, so the same folder always gives the same JSON; random ids
    // (as the application makes them) when false.
    bool numberedAudioGroups = true;
};

class FolderPlanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace FolderPlan {
// Throws FolderPlanError when the folder holds no readable project or the project has no video sources.
QCoro::Task<RenderPlan> make(std::filesystem::path projectFolder, PlanRequest request, FolderPlanOptions options);
// "main_videographer" and the like; none for anything else.
std::optional<RenderType> renderType(const std::string& id);
} // namespace FolderPlan

} // namespace vlm
