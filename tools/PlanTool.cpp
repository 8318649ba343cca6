// Prints the render plan that the planner makes for a project folder and a render type, as JSON.
// Usage: vlm-plan <project folder> <render type id, e.g. main_videographer> [--no-slowmo] [--environmental]
//        [--extra-story-clips] [--imports <folder>]
// Clips whose files are missing count as hidden, as in the application; --imports names the folder that holds
// the imported footage when it is not the application's.
// Without music (the plan has its volume instructions but no music source) and without the dropzone's
// downloaded intro and outro clips.
#include "RenderPlanner/RecipeBook.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

std::optional<vlm::RenderType> parseType(const std::string& id) {
    const auto cut = id.find('_');
    if (cut == std::string::npos)
        return std::nullopt;
    try {
        return vlm::RenderType{nlohmann::json(id.substr(0, cut)).get<vlm::RenderKind>(),
                               nlohmann::json(id.substr(cut + 1)).get<vlm::RenderSource>()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// waitFor needs a result it can default-construct.
QCoro::Task<std::optional<vlm::RenderPlan>> planOf(vlm::Perspectives sources, vlm::PlanRequest request) {
    auto task = vlm::RenderPlanner::makePlan(std::move(sources), nullptr, nullptr, request);
    co_return co_await task;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: vlm-plan <project folder> <render type id> [--no-slowmo] [--environmental] "
                             "[--extra-story-clips] [--imports <folder>]\n");
        return 2;
    }
    const auto folder = std::filesystem::absolute(argv[1]).lexically_normal();
    const auto type = parseType(argv[2]);
    if (!type) {
        std::fprintf(stderr, "unknown render type: %s (kinds main, freefall, highlights, insta; sources videographer, "
                             "selfie, both)\n",
                     argv[2]);
        return 2;
    }
    vlm::PlanRequest request{*type};
    std::optional<std::filesystem::path> imports;
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--imports" && i + 1 < argc)
            imports = std::filesystem::absolute(argv[++i]);
        else if (flag == "--no-slowmo")
            request.honoursSlowMo = false;
        else if (flag == "--environmental")
            request.audioMixStyle = vlm::AudioMixStyle::environmental;
        else if (flag == "--extra-story-clips")
            request.extraStoryClips = true;
        else {
            std::fprintf(stderr, "unknown option: %s\n", flag.c_str());
            return 2;
        }
    }

    // Log lines go to stdout; keep stdout for the JSON alone.
    std::fflush(stdout);
    const int jsonOut = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);

    // The project's clips are found relative to the folder that holds the project.
    vlm::Dependencies::Override<vlm::ProjectFolderProviderKey> projects(
        std::make_shared<vlm::FixedFolderProvider>(folder.parent_path()));
    std::optional<vlm::Dependencies::Override<vlm::ImportFolderProviderKey>> importFolder;
    if (imports)
        importFolder.emplace(std::make_shared<vlm::FixedFolderProvider>(*imports));
    const auto project = vlm::Project::from(folder);
    if (!project) {
        std::fprintf(stderr, "no readable project in %s\n", folder.c_str());
        return 1;
    }
    const auto perspectives = project->videoSources()->perspectives();
    for (const auto& p : perspectives.perspectives())
        std::fprintf(stderr, "%s%s: %zu clips\n", p.camera == vlm::CameraType::handcam ? "handcam" : "videographer",
                     p.primary ? " (primary)" : "", p.clips.size());

    const auto plan = QCoro::waitFor(planOf(perspectives, request));
    const std::string text = plan->toJson().dump(2) + "\n";
    std::fflush(stdout);
    if (write(jsonOut, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return 1;
    return 0;
}
