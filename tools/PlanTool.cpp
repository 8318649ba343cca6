// Prints the render plan that the planner makes for a project folder and a render type, as JSON.
// Usage: vlm-plan <project folder> <render type id, e.g. main_videographer> [--no-slowmo] [--environmental]
//        [--extra-story-clips] [--imports <folder>] [--analysis <cache folder>] [--fingerprint <models key>]
//        [--music <folder>]
// Clips whose files are missing count as hidden, as in the application; --imports names the folder that holds
// the imported footage when it is not the application's. Analyses come from the analysis cache only (the
// application's, or --analysis with the installed models' key or --fingerprint); the flip comes from the
// handcam's telemetry. Without --music the plan has its volume instructions but no music source; the
// dropzone is one without name, contacts, logos or downloaded intro and outro clips. Audio groups are numbered, so the output of
// one folder is always the same.
#include "ProjectPlanning/FolderPlan.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

// waitFor needs a result it can default-construct, and never returns from a task that throws.
QCoro::Task<std::optional<vlm::RenderPlan>> planOf(std::filesystem::path folder, vlm::PlanRequest request,
                                                   vlm::FolderPlanOptions options) {
    try {
        auto making = vlm::FolderPlan::make(std::move(folder), request, std::move(options));
        vlm::RenderPlan plan = co_await std::move(making);
        co_return plan;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    co_return std::nullopt;
}

} // namespace

constexpr const char* kUsage =
    "usage: vlm-plan <project folder> <render type id> [--no-slowmo] [--environmental] "
    "[--extra-story-clips] [--imports <folder>] [--analysis <cache folder>] [--fingerprint <models key>] "
    "[--music <folder>]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage,
                                                     {{"--imports", true},
                                                      {"--analysis", true},
                                                      {"--fingerprint", true},
                                                      {"--music", true},
                                                      {"--no-slowmo"},
                                                      {"--environmental"},
                                                      {"--extra-story-clips"}}))
        return *exit;
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const auto type = vlm::FolderPlan::renderType(argv[2]);
    if (!type) {
        std::fprintf(stderr, "unknown render type: %s (kinds main, freefall, highlights, insta; sources videographer, "
                             "selfie, both)\n",
                     argv[2]);
        return 2;
    }
    vlm::PlanRequest request{*type};
    vlm::FolderPlanOptions options;
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool hasValue = i + 1 < argc;
        if (flag == "--imports" && hasValue)
            options.importsFolder = argv[++i];
        else if (flag == "--analysis" && hasValue)
            options.analysisCacheFolder = argv[++i];
        else if (flag == "--fingerprint" && hasValue)
            options.analysisFingerprint = argv[++i];
        else if (flag == "--music" && hasValue)
            options.musicFolder = argv[++i];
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

    const auto plan = QCoro::waitFor(planOf(folder, request, std::move(options)));
    if (!plan)
        return 1;
    const std::string text = plan->toJson().dump(2) + "\n";
    std::fflush(stdout);
    if (write(jsonOut, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return 1;
    return 0;
}
