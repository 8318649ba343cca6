// The project file reader on arbitrary bytes: JSON parse and Project::fromJson as the start-up load runs
// them. A project that reads must save, and what it saves must read back and save to the same bytes.
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/Project.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

// Both live until the process ends and are never destroyed: at exit the dependency container may go first. Each
// is held by a static pointer, so the leak check sees them still referenced (a discarded pointer is a leak, which
// the check of the first input that allocates more than it frees reports, stopping the run).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication* application = new QCoreApplication(*argc, *argv);
    vlm::Dependencies::setContext(vlm::DependencyContext::test);
    // Clip files are looked up here: none exist, as when the imports drive is not mounted.
    static auto* imports = new vlm::Dependencies::Override<vlm::ImportFolderProviderKey>(
        std::make_shared<vlm::FixedFolderProvider>(std::filesystem::temp_directory_path() / "vlm-fuzz-no-imports"));
    (void)application;
    (void)imports;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    vlm::ProjectRef project;
    try {
        project = vlm::Project::fromJson(json);
    } catch (const std::exception&) {
        return 0;
    }
    // The rendered information is decoded on first use; use it, so that its reader is fuzzed too.
    (void)project->renderedInfo();
    (void)project->initialRenderedInfo();
    const std::string saved = project->encoded();
    vlm::ProjectRef again;
    try {
        again = vlm::Project::fromJson(nlohmann::json::parse(saved));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "a saved project does not read back: %s\n%s\n", e.what(), saved.c_str());
        std::abort();
    }
    if (again->encoded() != saved) {
        std::fprintf(stderr, "a saved project saves differently after reading it back:\n%s\n---\n%s\n", saved.c_str(),
                     again->encoded().c_str());
        std::abort();
    }
    project.reset();
    again.reset();
    // Work the projects posted (orientation probes, log lines) runs before the next input.
    QCoreApplication::processEvents();
    return 0;
}
