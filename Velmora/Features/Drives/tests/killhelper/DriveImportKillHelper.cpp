// A camera card put into a running application, in a process of its own, for the test that kills it with
// SIGKILL at random moments: the card folder is mounted on the fake volume layer, the drive list finds it and
// imports it automatically with the trim setting, and the card's free space is its budget minus what its DCIM
// holds. Usage: VelmoraDriveImportKillHelper <imports folder> <card folder> <free bytes with an empty DCIM>.
// Prints the drive's final state; exits 0 when the drive's import ended, 2 on bad arguments, 3 when it never did.
#include "Platform/Volumes/FakeVolumes.h"
#include "TYHelpers/EventWait.h"
#include "TYHelpers/Dependencies.h"
#include "VLMHelpers/Defaults.h"
#include "VLMHelpers/UserDefaults.h"
#include "Velmora/Features/Drives/DrivesVM.h"
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Importer/bench/QuietImport.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: VelmoraDriveImportKillHelper <imports folder> <card folder> <free bytes with an empty DCIM>";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    if (argc != 4) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const fs::path card = argv[2];
    const std::int64_t base = std::strtoll(argv[3], nullptr, 10);
    vlm::QuietImport quiet{fs::path(argv[1])};
    // Beside the imports, in the test's own folder: a temporary folder of ours would outlive every kill.
    const auto defaultsFile = fs::path(argv[1]).parent_path() / "helper-defaults.ini";
    vlm::Dependencies::Override<vlm::UserDefaultsKey> defaults(
        std::make_shared<vlm::UserDefaults>(QString::fromStdString(defaultsFile.string())));
    vlm::Defaults::deleteModeAfterImport.write(vlm::DriveDeleteMode::trim);
    auto volumes = std::make_shared<vlm::FakeVolumes>();
    volumes->mount(card);
    vlm::Dependencies::Override<vlm::VolumeSourceKey> volumeLayer(volumes);
    vlm::Dependencies::Override<vlm::FreeSpaceReaderKey> freeSpace(
        [card, base](const fs::path& path) -> std::optional<std::int64_t> {
            if (path != card)
                return std::int64_t(500'000'000'000);
            std::int64_t used = 0;
            std::error_code ec;
            for (fs::recursive_directory_iterator it(card / "DCIM", ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec) && it->path().filename() != "_vlm_imported.txt")
                    used += std::int64_t(it->file_size(ec));
            return base - used;
        });

    vlm::ImportListVM list; // the start: earlier import folders are loaded, and interrupted ones recovered
    vlm::DrivesVM drives(&list);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 60'000) {
        vlm::waitForEvents();
        if (drives.driveVMs().empty())
            continue;
        const auto& vm = drives.driveVMs().begin()->second;
        if (!vm->importRunning() && vm->state().c != vlm::DriveVM::State::Case::ready) {
            std::printf("%s\n", vm->state().text().c_str());
            return 0;
        }
    }
    std::fprintf(stderr, "the import did not end\n");
    return 3;
}
