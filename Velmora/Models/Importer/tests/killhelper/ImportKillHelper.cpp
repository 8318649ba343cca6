// A real import in a process of its own, for tests and scripts that kill it with SIGKILL at random moments.
// Usage: VelmoraImportKillHelper <imports folder> <card folder>. Exits 0 after a finished import, 1 on an
// import error, 2 on bad arguments.
#include "Velmora/Models/Importer/Importer.h"
#include "Velmora/Models/Importer/bench/QuietImport.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>
#include <exception>

namespace {

namespace fs = std::filesystem;

QCoro::Task<int> importCard(fs::path card) {
    vlm::Importer importer(nullptr, {card}, nullptr);
    std::exception_ptr error;
    try {
        auto importing = importer.doImport();
        const auto copied = co_await std::move(importing);
        std::printf("imported %zu files\n", copied.size());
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

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <imports folder> <card folder>\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    vlm::QuietImport quiet{fs::path(argv[1])};
    // The import catches its own errors, so the wait always ends.
    return QCoro::waitFor(importCard(fs::path(argv[2])));
}
