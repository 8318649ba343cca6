// The fake volume layer, a private imports folder, a test clock and quiet analysis for the drive tests, and a
// card builder that writes camera files into a temporary "volume".
#pragma once

#include "tests/support/ByteWriter.h"

#include "Platform/Volumes/FakeVolumes.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Importer/bench/QuietImport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QEventLoop>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <sys/stat.h>

namespace vlm::test {

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Bytes that differ per name.
inline std::string clipContent(const std::string& name, std::size_t size) {
    return namedBytes(name, size);
}

// Free space of every card is a budget the test sets minus the bytes still in its DCIM; the machine's own
// disk (the imports folder) has plenty unless told otherwise.
class FreeSpaceModel {
public:
    std::mutex mutex;
    std::map<std::filesystem::path, std::int64_t> cardBase; // free bytes with an empty DCIM
    std::optional<std::int64_t> machineFree = std::int64_t(500'000'000'000);
    int failAfterReads = -1; // card reads that still answer; -1 for ever
    int reads = 0;

    FreeSpaceReaderKey::Value reader() {
        return [this](const std::filesystem::path& path) -> std::optional<std::int64_t> {
            std::lock_guard lock(mutex);
            for (const auto& [card, base] : cardBase) {
                if (path == card) {
                    ++reads;
                    if (failAfterReads >= 0 && reads > failAfterReads)
                        return std::nullopt;
                    std::int64_t used = 0;
                    std::error_code ec;
                    for (std::filesystem::recursive_directory_iterator it(card / "DCIM", ec), end; !ec && it != end;
                         it.increment(ec))
                        if (it->is_regular_file(ec) && it->path().filename() != "_vlm_imported.txt")
                            used += std::int64_t(it->file_size(ec));
                    return base - used;
                }
            }
            return machineFree;
        };
    }
};

class DrivesTest : public ::testing::Test {
protected:
    DrivesTest()
        : clock(std::make_shared<TestClock>(std::chrono::system_clock::now())),
          volumes(std::make_shared<FakeVolumes>()), m_clock(clock), m_volumes(volumes),
          m_free(space.reader()), m_quiet(temp.path() / "imports") {
        std::filesystem::create_directories(imports());
        Defaults::deleteModeAfterImport.write(DriveDeleteMode::none);
        Defaults::allowLargeImport.write(false);
    }
    ~DrivesTest() override { Defaults::deleteModeAfterImport.write(DriveDeleteMode::none); }

    std::filesystem::path imports() const { return temp.path() / "imports"; }
    std::filesystem::path cardRoot(const std::string& name) const { return temp.path() / "media" / name; }

    // A card folder with the given DCIM files (sub-path -> size) and a fake mount of it.
    VolumeInfo makeCard(const std::string& name, const std::vector<std::pair<std::string, std::size_t>>& files,
                        std::int64_t freeWithEmptyDCIM = 100'000'000'000) {
        const auto root = cardRoot(name);
        std::filesystem::create_directories(root / "DCIM");
        for (const auto& [sub, size] : files)
            writeBytes(root / "DCIM" / sub, clipContent(name + sub, size));
        {
            std::lock_guard lock(space.mutex);
            space.cardBase[root] = freeWithEmptyDCIM;
        }
        return volumes->mount(root);
    }

    TempDir temp;
    std::shared_ptr<TestClock> clock;
    std::shared_ptr<FakeVolumes> volumes;
    FreeSpaceModel space;

private:
    Dependencies::Override<ClockKey> m_clock;
    Dependencies::Override<VolumeSourceKey> m_volumes;
    Dependencies::Override<FreeSpaceReaderKey> m_free;
    QuietImport m_quiet;
};

// Spins the event loop, advancing the test clock by 10 ms every 64 rounds, until pred holds; gives up after
// `rounds` rounds that advanced nothing while work on other threads may still be running (60 s at most).
inline bool waitFor(const std::function<bool()>& pred, TestClock& clock, int rounds = 200000) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; std::chrono::steady_clock::now() < giveUp; ++i) {
        if (pred())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (i % 64 == 63 && i < rounds)
            clock.advance(std::chrono::milliseconds(10));
    }
    return pred();
}

} // namespace vlm::test
