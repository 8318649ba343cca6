// A camera import from a scripted camera in a process of its own, for the test that kills it with SIGKILL at
// random moments. Usage: VelmoraMTPImportKillHelper <imports folder>. Exits 0 after the import and the
// deletion of the originals, 1 when the import ended in an error, 2 on bad arguments.
#include "Platform/Camera/FakeCameraDevice.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Features/MTPImports/Camera.h"
#include "Velmora/Features/MTPImports/MTPCamera.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Importer/bench/QuietImport.h"
#include "TYHelpers/ToolArguments.h"

#include "CameraClips.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

constexpr const char* kUsage = "usage: VelmoraMTPImportKillHelper <imports folder>";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    if (argc != 2) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    QCoreApplication app(argc, argv);
    vlm::QuietImport quiet{std::filesystem::path(argv[1])};
    // The catalogue's settle time passes on a clock this program moves, so the copy starts at once.
    auto clock = std::make_shared<vlm::TestClock>();
    vlm::Dependencies::Override<vlm::ClockKey> useClock(clock);
    vlm::Dependencies::Override<vlm::FreeSpaceReaderKey> plenty(
        [](const std::filesystem::path&) { return std::optional<std::int64_t>(500'000'000'000); });

    auto device = std::make_shared<vlm::FakeCameraDevice>(
        vlm::CameraDeviceInfo{"C3441325045678", "HERO11 Black", 0x2672, 89, "1:4"});
    const auto dcim = device->addFolder("DCIM");
    const auto gopro = device->addFolder("100GOPRO", dcim);
    for (const auto& [name, size] : vlm::test::killTrialClips())
        device->addFile(name, vlm::test::cameraBytes(name, size), gopro);

    vlm::ImportListVM list(vlm::ImportListVM::Empty{});
    auto camera = vlm::Camera::make(device);
    auto entry = vlm::MTPCamera::make(camera);
    entry->setImportListVM(&list);
    camera->connect();
    using K = vlm::MTPCamera::State::Kind;
    const auto ended = [&] {
        const auto k = entry->state().kind;
        return k == K::deleted || k == K::error || k == K::fileTooLarge || k == K::empty;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int i = 0; !ended() && std::chrono::steady_clock::now() < giveUp; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (i % 32 == 31)
            clock->advance(std::chrono::milliseconds(100));
    }
    const bool deleted = entry->state().kind == K::deleted;
    std::printf("%s\n", deleted ? "imported and deleted" : entry->state().displayText().c_str());
    return deleted ? 0 : 1;
}
