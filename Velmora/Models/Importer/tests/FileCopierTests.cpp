#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Importer/FileError.h"

#include "ImporterTestSupport.h"
#include "tests/support/Fifo.h"

#include <QCryptographicHash>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vlm {
namespace test {

std::string md5Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

namespace {

std::vector<std::string> leftovers(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().starts_with(FileCopier::temporaryPrefix))
            names.push_back(e.path().filename().string());
    return names;
}

// Every way a copy can run: through the kernel, and (where the kernel can't copy) through our own buffers, read
// from the device or through the cache.
const struct {
    const char* name;
    FileCopier::Plan plan;
} kWays[] = {{"kernel", {true, false, 3}}, {"read from the device", {false, true, 3}},
             {"read through the cache", {false, false, 3}}};

// How many of a file's pages are in the page cache.
std::size_t cachedPages(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto size = std::size_t(std::filesystem::file_size(path));
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return SIZE_MAX;
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    const bool ok = ::mincore(map, size, resident.data()) == 0;
    ::munmap(map, size);
    return ok ? std::size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }))
              : SIZE_MAX;
}

class FileCopierTest : public ::testing::Test {
protected:
    FileCopierTest() {
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(folder);
    }
    TempDir temp;
    std::filesystem::path source = temp / "card";
    std::filesystem::path folder = temp / "import";
    FileCopier copier;
};

TEST_F(FileCopierTest, CopiesEveryByteAndHashesWhatItWrote) {
    constexpr std::size_t chunk = 8 << 20;
    const struct {
        const char* name;
        std::size_t size;
    } cases[] = {{"empty.mp4", 0}, {"one.mp4", 1}, {"below.mp4", chunk - 1}, {"exact.mp4", chunk},
                 {"above.mp4", chunk + 1}, {"blocks.mp4", chunk + 4096}, {"several.mp4", 2 * chunk + 5}};
    for (const auto& c : cases)
        writeFile(source / c.name, clipBytes(c.name, c.size));
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        const FileCopier reading(way.plan);
        const auto into = folder / way.name;
        std::filesystem::create_directories(into);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string bytes = clipBytes(c.name, c.size);
            const auto before = std::filesystem::last_write_time(source / c.name);
            const auto result = reading.copy(source / c.name, into);
            EXPECT_EQ(result.path, into / c.name);
            EXPECT_EQ(result.bytes, c.size);
            EXPECT_EQ(result.md5, md5Hex(bytes));
            EXPECT_TRUE(readText(into / c.name) == bytes);
            EXPECT_TRUE(readText(source / c.name) == bytes);
            EXPECT_EQ(std::filesystem::last_write_time(source / c.name), before);
        }
        EXPECT_TRUE(leftovers(into).empty());
    }
}

// A copy reads its source once; the kernel copy hands the source's pages back as it goes (which also shows it ran
// rather than the buffered way, which leaves them cached).
TEST_F(FileCopierTest, AKernelCopyHandsTheSourcesPagesBack) {
    const std::string bytes = clipBytes("GX010001.MP4", (20 << 20) + 5);
    writeFile(source / "GX010001.MP4", bytes);
    {
        const int fd = ::open((source / "GX010001.MP4").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::fdatasync(fd), 0); // dirty pages can't be handed back
        ::close(fd);
    }
    for (const auto& way : {kWays[0], kWays[2]}) {
        SCOPED_TRACE(way.name);
        const auto into = folder / way.name;
        std::filesystem::create_directories(into);
        ASSERT_TRUE(readText(source / "GX010001.MP4") == bytes); // in the cache now
        ASSERT_GT(cachedPages(source / "GX010001.MP4"), 0u);
        const auto result = FileCopier(way.plan).copy(source / "GX010001.MP4", into);
        EXPECT_EQ(result.md5, md5Hex(bytes));
        if (way.plan.kernelCopies)
            EXPECT_EQ(cachedPages(source / "GX010001.MP4"), 0u);
        else
            EXPECT_GT(cachedPages(source / "GX010001.MP4"), 0u);
    }
}

TEST_F(FileCopierTest, NeverReplacesAFileOfTheSameName) {
    writeFile(source / "GX010001.MP4", "new footage");
    writeFile(folder / "GX010001.MP4", "earlier footage");
    try {
        copier.copy(source / "GX010001.MP4", folder);
        FAIL() << "copied over an existing file";
    } catch (const FileError& e) {
        EXPECT_EQ(e.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(e.code(), FileError::writeFileExists);
    }
    EXPECT_EQ(readText(folder / "GX010001.MP4"), "earlier footage");
    EXPECT_TRUE(leftovers(folder).empty());
}

TEST_F(FileCopierTest, ReportsUnreadableSourcesWithTheirCode) {
    std::filesystem::create_directories(source / "DCIM.MP4");
    const struct {
        const char* name;
        std::filesystem::path path;
        int code;
    } cases[] = {{"missing", source / "gone.mp4", FileError::readNoSuchFile},
                 {"a folder", source / "DCIM.MP4", FileError::readUnknown},
                 {"not a name", source / "..", FileError::readUnknown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            copier.copy(c.path, folder);
            ADD_FAILURE() << "copied";
        } catch (const FileError& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A FIFO named like a clip (picked by Add File, or on a card) is refused at once: waiting in its open for a writer
// would hold one of the copier's places for good, and with all of them held no import copies anything.
TEST_F(FileCopierTest, AFifoIsRefusedAtOnceAndHoldsNoPlace) {
    const FileCopier one({true, true, 1});
    const Fifo fifo(source / "GX019999.MP4");
    std::exception_ptr failure;
    EXPECT_TRUE(fifo.endsWithin([&] {
        try {
            one.copy(fifo.path(), folder);
        } catch (...) {
            failure = std::current_exception();
        }
    })) << "the copy waited for a writer";
    try {
        if (failure)
            std::rethrow_exception(failure);
        ADD_FAILURE() << "a FIFO was copied";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::readUnknown);
        EXPECT_NE(std::string(e.what()).find("GX019999.MP4: not a regular file"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // The one place is free again: the next copy runs.
    writeFile(source / "GX010001.MP4", "footage");
    EXPECT_EQ(one.copy(source / "GX010001.MP4", folder).bytes, 7u);
}

// A file-size limit makes the write fail half-way, as a full disk does.
TEST_F(FileCopierTest, AWriteThatFailsHalfWayLeavesNothingBehind) {
    const std::string bytes = clipBytes("big.mp4", 12 << 20);
    writeFile(source / "big.mp4", bytes);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        struct rlimit limited = old;
        limited.rlim_cur = 4 << 20;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        std::optional<FileError> error;
        try {
            FileCopier(way.plan).copy(source / "big.mp4", folder);
        } catch (const FileError& e) {
            error = e;
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), FileError::writeOutOfSpace);
        EXPECT_EQ(error->posixCode(), EFBIG);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        EXPECT_TRUE(readText(source / "big.mp4") == bytes);
    }
    std::signal(SIGXFSZ, previous);
}

TEST_F(FileCopierTest, ACancelledCopyLeavesNothingBehind) {
    // A sparse source reads fast but takes long enough to write that the cancel lands mid-copy.
    {
        std::ofstream out(source / "long.mp4", std::ios::binary);
        out.seekp((512 << 20) - 1);
        out.put('x');
    }
    writeFile(source / "short.mp4", "x");
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        const FileCopier copying(way.plan);
        CancellationSource cancel;
        std::jthread watcher([&](std::stop_token stop) {
            while (!stop.stop_requested() && leftovers(folder).empty())
                std::this_thread::yield();
            cancel.cancel();
        });
        EXPECT_THROW(copying.copy(source / "long.mp4", folder, cancel.token()), CancellationError);
        watcher.request_stop();
        watcher.join();
        EXPECT_TRUE(std::filesystem::is_empty(folder));

        CancellationSource before;
        before.cancel();
        EXPECT_THROW(copying.copy(source / "short.mp4", folder, before.token()), CancellationError);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
}

// A real camera file: the copy is byte-identical and the recorded digest is the original's.
TEST_F(FileCopierTest, ACameraFileKeepsItsDigest) {
    const auto camera = vlm::test::testdataDir() / "gopro" / "karma.mp4";
    ASSERT_TRUE(std::filesystem::exists(camera)) << camera;
    const auto result = copier.copy(camera, folder);
    EXPECT_EQ(result.bytes, std::filesystem::file_size(camera));
    EXPECT_EQ(result.md5, md5Hex(readText(camera)));
    EXPECT_EQ(FileCopier::md5OfFile(result.path), result.md5);
    EXPECT_EQ(FileCopier::md5OfFile(camera), result.md5);
    EXPECT_FALSE(FileCopier::md5OfFile(folder / "missing.mp4"));
}

TEST(FileCopierNames, OnlySinglePathComponentsAreNames) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {{"GX010001.MP4", true}, {"..", false}, {".", false}, {"", false}, {"a/b.mp4", false},
                 {"/etc", false}, {std::string("a\0b", 3), false}, {"..mp4", true}, {"2026_1216_2040#X", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileCopier::isSafeFileName(c.name), c.safe);
    }
}

TEST_F(FileCopierTest, CopiesFromManyThreadsAreUnderWayAtMostAsManyAsThePlanHas) {
    // Each copy waits in its last step until a second copy is there too (or every copy has come), so copies
    // that may run side by side do; meanwhile no third copy has begun (each begins with its temporary file).
    const FileCopier two({true, true, 2});
    constexpr int kFiles = 5;
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0, entered = 0, most = 0;
    std::size_t mostBegun = 0;
    const auto meet = [&](const FileCopier::Result&) {
        std::unique_lock lock(mutex);
        mostBegun = std::max(mostBegun, leftovers(folder).size());
        most = std::max(most, ++inside);
        ++entered;
        changed.notify_all();
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inside >= 2 || entered == kFiles; }));
        --inside;
    };
    {
        std::vector<std::jthread> copies;
        for (int i = 0; i < kFiles; ++i) {
            const auto name = "GX01000" + std::to_string(i) + ".MP4";
            writeFile(source / name, clipBytes(name, 1 << 20));
            copies.emplace_back([&, name] { two.copy(source / name, folder, {}, meet); });
        }
    }
    EXPECT_EQ(most, 2);
    EXPECT_LE(mostBegun, 2u);
    EXPECT_EQ(entered, kFiles);
    EXPECT_TRUE(leftovers(folder).empty());
}

} // namespace
} // namespace test
} // namespace vlm
