// A real import in a process of its own, for tests and scripts that kill it with SIGKILL at random moments.
// Usage: VelmoraImportKillHelper <imports folder> <card folder> [<folder name>]. With a folder name, the card's
// files are added to that folder of the imports as Add File adds them. Exits 0 after a finished import, 1 on an
// import error, 2 on bad arguments.
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/Importer.h"
#include "Velmora/Models/Importer/bench/QuietImport.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

QCoro::Task<int> importCard(fs::path card, std::optional<std::string> addTo) {
    std::exception_ptr error;
    try {
        if (addTo) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(card))
                if (entry.path().extension() == ".MP4")
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            auto adding = vlm::ImportFolder::makeExisting(*addTo)->addCopies(files);
            const auto copied = co_await std::move(adding);
            std::printf("added %zu files\n", copied.size());
        } else {
            vlm::Importer importer(nullptr, {card}, nullptr);
            auto importing = importer.doImport();
            const auto copied = co_await std::move(importing);
            std::printf("imported %zu files\n", copied.size());
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return 0;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import failed: %s\n", e.what());
    }
    co_return 1;
}

} // namespace

constexpr const char* kUsage =
    "usage: VelmoraImportKillHelper <imports folder> <card folder> [<folder name>]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    QCoreApplication app(argc, argv);
    vlm::QuietImport quiet{fs::path(argv[1])};
    // The import catches its own errors, so the wait always ends.
    return QCoro::waitFor(importCard(fs::path(argv[2]), argc == 4 ? std::optional<std::string>(argv[3]) : std::nullopt));
}
