/*
 * Runs a real LocalMediaServer in the test process and checks its answers over loopback
 * connections, by raw requests and with the curl program. The fixtures install a test clock,
 * create a served folder, find free ports and then start the server, so requests belong after
 * SetUp and port() needs a running server. The photo scaling tests pass the server a HeldScaling
 * function, which stops every copy at a gate until the test opens it, making overlapping requests
 * repeatable. Release opens that gate at scope end, so a failed check cannot leave server threads
 * blocked. The last test starts its own server and measures the memory of the whole process, which
 * holds both clients and server.
 */
#include "LocalMediaServer/tests/IdlePeers.h"
#include "LocalMediaServer/tests/ServerHarness.h"
#include "TYHelpers/OpenFiles.h"
#include "TYHelpers/StringHelpers.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <condition_variable>
#include <fstream>
#include <future>

namespace vlm::test {
namespace {

// Member order matters: the clock override, the folder and the base port exist before the server
// that uses them, and the server, declared last, is destroyed first. Its list callback captures
// this and reads folder, so the server must not outlive that member.
class LocalMediaServerTest : public ::testing::Test {
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    ServedFolder folder;
    // First port of a run as long as the number of ports the server tries. The fallback test
    // occupies base + 1 and onwards itself, so one free port would not be enough. Zero is treated
    // by SetUp as a failure to find a run.
    std::uint16_t base = freePortRun(LocalMediaServer::portAttempts);
    LocalMediaServer server{[this] { return folder.list(); }, folder.folders(), base};

    void SetUp() override {
        ASSERT_NE(base, 0);
        ASSERT_TRUE(server.start());
    }
    // Dereferences an optional, so call it only while the server runs. After a stop the tests use
    // base instead.
    std::uint16_t port() { return *server.port(); }
    // The type holds two path segments, the kind of video and whose it is, joined by a slash. Both
    // ids are written in upper case, as the folders on disk are.
    std::string videoPath(const std::string& type = "main/videographer") {
        return "/2/vid/" + ServedFolder::upper(folder.project) + "/" + type + "/" + ServedFolder::upper(folder.renderId);
    }
};

TEST_F(LocalMediaServerTest, JumpListIsServedAsJsonAndLogged) {
    LogCapture log;
    const auto a = get(port(), "/2/jumps?since=1");
    ASSERT_EQ(a.status, 200u);
    EXPECT_EQ(a.headers.at("content-type"), "application/json");
    const auto body = nlohmann::json::parse(a.body);
    EXPECT_EQ(body["version"], "3.1.0");
    EXPECT_EQ(body["jumps"][0]["uuid"], ServedFolder::upper(folder.project));
    EXPECT_EQ(body["jumps"][0]["preliminary"], false);
    EXPECT_EQ(body["posters"][0], text::md5String("poster.png"));
    EXPECT_EQ(log.count("GET /2/jumps"), 1u);
    // Reads the answer back through the response type and compares it with the folder's own list,
    // so a field lost or changed in writing or parsing shows up here.
    const auto read = JumpsResponse::fromJson(body);
    EXPECT_EQ(read.jumps, folder.list().jumps);
}

TEST_F(LocalMediaServerTest, JumpListIsBuiltOncePerTenSeconds) {
    get(port(), "/2/jumps");
    // Three seconds after the first build the list is still fresh, so the second request leaves
    // the count at 1. Advancing 8 more makes 11 seconds, past the ten, and the third request
    // builds again. Moving the test clock avoids real waiting.
    clock->advance(std::chrono::seconds(3));
    get(port(), "/2/jumps");
    EXPECT_EQ(folder.builds.load(), 1);
    clock->advance(std::chrono::seconds(8));
    get(port(), "/2/jumps");
    EXPECT_EQ(folder.builds.load(), 2);
}

TEST_F(LocalMediaServerTest, VideoRangesAreAnswered) {
    const auto size = folder.video.size();
    // An empty range means that no Range header is sent. For a 416 case first and length are not
    // looked at.
    struct Case {
        std::string range;
        unsigned status;
        std::uint64_t first, length;
    };
    // The fixed offsets need a video longer than 999990 bytes and no longer than 2000001. An end
    // past the file is cut to its last byte, a range starting exactly at the size is already
    // refused because the last valid offset is size - 1, and a request for two ranges gets the
    // whole file with 200.
    const std::vector<Case> cases{
        {"", 200, 0, size},
        {"bytes=0-99", 206, 0, 100},
        {"bytes=500000-500999", 206, 500000, 1000},
        {"bytes=999000-", 206, 999000, size - 999000},
        {"bytes=-10", 206, size - 10, 10},
        {"bytes=999990-2000000", 206, 999990, size - 999990},
        {"bytes=" + std::to_string(size) + "-", 416, 0, 0},
        {"bytes=5000000-5000010", 416, 0, 0},
        {"bytes=0-1,5-6", 200, 0, size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        // The header is passed as a raw line, so it carries its own line ending.
        const auto a = get(port(), videoPath(), c.range.empty() ? "" : "Range: " + c.range + "\r\n");
        ASSERT_EQ(a.status, c.status);
        // A refused range names just the total size after the star. There is no slice of the video
        // to compare, so the remaining checks are skipped.
        if (c.status == 416) {
            EXPECT_EQ(a.headers.at("content-range"), "bytes */" + std::to_string(size));
            continue;
        }
        EXPECT_EQ(a.headers.at("content-type"), "video/mp4");
        EXPECT_EQ(a.headers.at("content-disposition"), "attachment; filename=\"main_videographer.mp4\"");
        EXPECT_EQ(a.headers.at("content-length"), std::to_string(c.length));
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to a megabyte of video
        // bytes.
        EXPECT_TRUE(a.body == folder.video.substr(c.first, c.length));
        if (c.status == 206) {
            // The last position in Content-Range is inclusive, hence the minus one: first 500000
            // and length 1000 give 500000-500999.
            EXPECT_EQ(a.headers.at("content-range"), "bytes " + std::to_string(c.first) + "-" +
                                                         std::to_string(c.first + c.length - 1) + "/" +
                                                         std::to_string(size));
        }
    }
}

TEST_F(LocalMediaServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    // Neither copy of this request asks to close, so the server has to keep the connection open
    // after answering it.
    const std::string one = "GET " + videoPath() + " HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\n\r\n";
    // Three requests are sent in one go, and the last asks to close, which ends the reading. The
    // status and headers come from the first answer; what follows it stays in the body, so the
    // second 206 and the jump list are searched for there.
    const auto a = rawRequest(port(), one + one + "GET /2/jumps HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.status, 206u);
    EXPECT_NE(a.body.find("HTTP/1.1 206"), std::string::npos);
    EXPECT_NE(a.body.find("\"version\": \"3.1.0\""), std::string::npos);
}

// Hostile and malformed requests: each answer is a client error and nothing outside the served folders leaks.
TEST_F(LocalMediaServerTest, TraversalAndBadInputCorpusAnswersClientErrors) {
    const auto p = ServedFolder::upper(folder.project);
    const auto r = ServedFolder::upper(folder.renderId);
    // A render folder and a photo that are symbolic links to the outside, and a render that is a folder.
    std::filesystem::create_directories(folder.projectFolder(folder.project) / "renders" / "LINKED");
    std::filesystem::create_symlink(folder.dir / "outside" / "secret.txt",
                                    folder.projectFolder(folder.project) / "renders" / "LINKED" / "main_videographer.mp4");
    const QUuid otherRender = QUuid::createUuid();
    // Named like a proper render id, so a check of the name's form alone would let it through. The
    // 404 has to come from elsewhere.
    std::filesystem::create_directory_symlink(folder.dir / "outside",
                                              folder.projectFolder(folder.project) / "renders" / ServedFolder::upper(otherRender));
    std::filesystem::create_symlink(folder.dir / "outside" / "secret.txt",
                                    folder.projectFolder(folder.project) / "photos" / r / "link#2.jpg");
    // A folder carrying the name of a video file: existing on disk is not enough to be served.
    std::filesystem::create_directories(folder.renders() / "highlights_both.mp4");
    // The files below are in the right places and well named, but their project is not in the jump
    // list. They hold the secret text, so serving them would show in the body check.
    const QUuid unlisted = QUuid::createUuid();
    writeFile(folder.projectFolder(unlisted) / "renders" / r / "main_videographer.mp4", folder.secret);
    writeFile(folder.projectFolder(unlisted) / "photos" / r / "a#1.jpg", folder.secret);

    // The targets cover parent steps written plainly and percent-encoded, encoded and plain
    // backslashes, an encoded NUL, a broken escape, overlong names, links leaving the folder,
    // renders that are not on offer, wrong case, ids that do not parse and posters asked for by
    // file name instead of by hash.
    const std::vector<std::string> targets{
        "/2/vid/" + p + "/main/videographer/..",
        "/2/vid/" + p + "/main/videographer/%2E%2E",
        "/2/vid/" + p + "/main/videographer/%2e%2e%2Foutside",
        "/2/vid/" + p + "/main/videographer/..%2F..%2F..%2Foutside",
        "/2/vid/" + p + "/main/videographer/" + r + "%2F..%2F" + r,
        "/2/vid/" + p + "/main/videographer/" + r + "%5C..",
        "/2/vid/" + p + "/main/videographer/" + r + "\\..",
        "/2/vid/" + p + "/main/videographer/" + r + "%00",
        "/2/vid/" + p + "/main/videographer/%zz",
        "/2/vid/" + p + "/main/videographer/" + std::string(300, 'A'),
        "/2/vid/" + p + "/main/videographer/" + std::string(10000, 'A'),
        "/2/vid/" + p + "/main/videographer/LINKED",
        "/2/vid/" + p + "/main/videographer/" + ServedFolder::upper(otherRender),
        "/2/vid/" + p + "/freefall/videographer/" + r, // locked
        "/2/vid/" + p + "/insta/videographer/" + r,    // generating
        "/2/vid/" + p + "/highlights/both/" + r,       // not offered, and a folder
        "/2/vid/" + p + "/Main/videographer/" + r,
        "/2/vid/" + p + "/main/nobody/" + r,
        "/2/vid/not-a-uuid/main/videographer/" + r,
        "/2/vid/" + ServedFolder::upper(unlisted) + "/main/videographer/" + r,
        "/2/vid/../../outside/secret.txt",
        "/2/vid/" + p + "/main/videographer/" + r + "/extra",
        "/photo/" + p + "/..",
        "/photo/" + p + "/..%2F..%2F..%2Foutside%2Fsecret.txt",
        "/photo/" + p + "/notes.txt",
        "/photo/" + p + "/link#2.jpg",
        "/photo/" + p + "/" + r,
        "/photo/" + ServedFolder::upper(unlisted) + "/a#1.jpg",
        "/photo/nope/a#1.jpg",
        "/poster/poster.png",
        "/poster/" + text::md5String("readme.txt"),
        "/poster/..%2Foutside%2Fsecret.txt",
        "/poster/%00",
        "/etc/passwd",
        '/' + std::string(10000, 'a'),
    };
    for (const auto& t : targets) {
        // Cut to 200 characters because some targets are 10000 long.
        SCOPED_TRACE(t.substr(0, 200));
        const auto a = get(port(), t);
        // A range is checked rather than one code, since a target may be refused at different
        // stages. A 500 fails the test, because it would mean that bad input reached code not
        // prepared for it.
        EXPECT_GE(a.status, 400u);
        EXPECT_LT(a.status, 500u);
        EXPECT_EQ(a.body.find(folder.secret), std::string::npos);
    }
    // Requests the parser refuses still get an answer: a raw NUL, a bad method line, an oversized header.
    for (const std::string& raw : {std::string("GET /2/jumps\0 HTTP/1.1\r\n\r\n", 26), std::string("BREW\r\n\r\n"),
                                  "GET /2/jumps HTTP/1.1\r\nX: " + std::string(20000, 'x') + "\r\n\r\n"}) {
        // The length 26 given for the first string counts 12 characters before the NUL, the NUL, 9
        // for the version with its space and 4 for the line ends. Without it the string would stop
        // at the NUL and the request would never be complete.
        const auto a = rawRequest(port(), raw);
        EXPECT_GE(a.status, 400u);
        EXPECT_LT(a.status, 500u);
    }
    // HEAD on a video path is no route.
    EXPECT_EQ(rawRequest(port(), "HEAD " + videoPath() + " HTTP/1.1\r\nConnection: close\r\n\r\n").status, 404u);
}

TEST_F(LocalMediaServerTest, OnlyListedRendersThatAreNotLockedAreServed) {
    EXPECT_EQ(get(port(), videoPath()).status, 200u);
    EXPECT_EQ(get(port(), videoPath("highlights/videographer")).status, 200u); // preview
    EXPECT_EQ(get(port(), videoPath("freefall/videographer")).status, 404u);   // locked
    // A lower-case project id finds the same jump.
    const auto lower = "/2/vid/" + folder.project.toString(QUuid::WithoutBraces).toStdString() +
                       "/main/videographer/" + ServedFolder::upper(folder.renderId);
    // Only the project id is in lower case here; the render id keeps its upper case.
    EXPECT_EQ(get(port(), lower).status, 200u);
}

TEST_F(LocalMediaServerTest, PhotosAtSeveralWidthsAndPosters) {
    // The number sign in the file name is written as %23, since a plain one would start a URL
    // fragment. The URL has no render id, although the file lies in a folder named after it.
    const auto photo = "/photo/" + ServedFolder::upper(folder.project) + "/a%231.jpg";
    const auto original = readBytes(folder.projectFolder(folder.project) / "photos" /
                                    ServedFolder::upper(folder.renderId) / "a#1.jpg");
    // The stored photo is 64 pixels wide. A smaller width gives a copy, and +016 is read as 16. A
    // width above 64, or one that is not a number, gives the photo unchanged.
    for (const auto& [query, width] : std::vector<std::pair<std::string, int>>{
             {"", 64}, {"?width=32", 32}, {"?width=+016", 16}, {"?width=640", 64}, {"?width=abc", 64}}) {
        SCOPED_TRACE(query);
        const auto a = get(port(), photo + query);
        ASSERT_EQ(a.status, 200u);
        EXPECT_EQ(a.headers.at("content-type"), "image/jpeg");
        EXPECT_EQ(a.headers.at("content-disposition"), "attachment; filename=\"a#1.jpg\"");
        // Reads the width from the image bytes received, so the check does not depend on what the
        // headers say.
        const auto info = ImageFile::info(std::span(reinterpret_cast<const std::uint8_t*>(a.body.data()), a.body.size()));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, width);
        if (width == 64) {
            // At full width the stored file must come back byte for byte; encoding it again would
            // change the bytes even at the same size.
            EXPECT_TRUE(std::vector<std::uint8_t>(a.body.begin(), a.body.end()) == original);
        }
    }
    EXPECT_EQ(get(port(), photo + "?width=0").status, 500u);
    // Posters are addressed by the MD5 of their file name, the same value that the jump list gives
    // under posters.
    const auto poster = get(port(), "/poster/" + text::md5String("poster.png"));
    ASSERT_EQ(poster.status, 200u);
    EXPECT_EQ(poster.headers.at("content-type"), "image/png"); // narrower than 1920: the PNG itself
}

TEST_F(LocalMediaServerTest, SwitchingOffStopsListeningAndReportsNoPort) {
    LogCapture log;
    server.setEnabled(true); // already running: nothing happens
    EXPECT_EQ(port(), base);
    server.setEnabled(false);
    EXPECT_FALSE(server.port());
    EXPECT_EQ(log.count("Server stopped and cleaned up"), 1u);
    EXPECT_EQ(log.count("Stopped server"), 1u);
    // Uses base because port() has no value now. The exception comes from connecting to a port
    // where nobody listens.
    EXPECT_THROW(get(base, "/2/jumps"), boost::system::system_error);
    server.setEnabled(false); // off and nothing running: the stop runs anyway
    EXPECT_EQ(log.count("Stopped server"), 2u);
    server.setEnabled(true);
    // Getting the same port back shows that the stop really released it; otherwise the server
    // would have moved on to the next one.
    EXPECT_EQ(server.port(), base);
    EXPECT_EQ(get(base, "/2/jumps").status, 200u);
}

TEST_F(LocalMediaServerTest, TakenPortsFallBackToTheNext) {
    // Frees base so that the test can occupy it with a socket of its own.
    server.stop();
    namespace asio = boost::asio;
    asio::io_context io;
    // Keeps the acceptors open, since destroying one would free its port. Declared after the
    // io_context, so they are closed before it goes.
    std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> taken;
    // Occupies a port on IPv6 and, with v6_only off, on IPv4 as well. The options must be set
    // before the bind. The listen is needed too: on Linux, with address reuse on both sides, a
    // socket that is bound but not listening may not stop another bind.
    const auto take = [&](std::uint16_t p) {
        auto a = std::make_unique<asio::ip::tcp::acceptor>(io);
        a->open(asio::ip::tcp::v6());
        a->set_option(asio::ip::v6_only(false));
        a->set_option(asio::socket_base::reuse_address(true));
        a->bind({asio::ip::address_v6::any(), p});
        a->listen();
        taken.push_back(std::move(a));
    };
    take(base);
    {
        // The capture lives in its own block so that the errors of this start are not mixed with
        // those counted at the end.
        LogCapture log;
        ASSERT_TRUE(server.start());
        EXPECT_EQ(server.port(), base + 1);
        EXPECT_EQ(log.texts(log::Error).size(), 1u);
        // A search limited to position 0 tests the beginning of the message. The system's error
        // text follows and is left unchecked, as its wording can vary.
        EXPECT_EQ(log.texts(log::Error).at(0).rfind("Failed to start server on:" + std::to_string(base) + ",  ", 0), 0u);
        EXPECT_EQ(log.count("Starting server on:" + std::to_string(base + 1)), 1u);
        EXPECT_EQ(get(base + 1, "/2/jumps").status, 200u);
    }
    server.stop();
    // Base is still held from above, so the loop starts at 1. With it the whole run the server
    // tries is occupied. The stop just before frees base + 1, which the server itself was using.
    for (int i = 1; i < LocalMediaServer::portAttempts; ++i)
        take(std::uint16_t(base + i));
    LogCapture log;
    EXPECT_FALSE(server.start());
    EXPECT_FALSE(server.port());
    // A literal count that depends on portAttempts, so a change of that constant has to be
    // followed here.
    EXPECT_EQ(log.texts(log::Error).size(), 10u);
}

} // namespace
} // namespace vlm::test

namespace vlm::test {
namespace {

// curl as a viewer would use it: status, size and the bytes written for each request.
struct CurlResult {
    int status = 0;
    std::string body;
};

// The body goes to the file and the status code alone to standard output, so the pipe carries
// nothing but the number. The args are placed in the command as they are, which lets one string
// hold options and the URL.
CurlResult curl(const std::string& args, const std::filesystem::path& out) {
    const std::string command = "curl -s -o '" + out.string() + "' -w '%{http_code}' " + args;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string status;
    std::array<char, 64> buf{};
    while (pipe && std::fgets(buf.data(), int(buf.size()), pipe))
        status += buf.data();
    // Closing the pipe waits for curl to exit, so the output file is finished before it is read
    // below.
    if (pipe)
        ::pclose(pipe);
    // The status is 0 when the pipe could not be opened or nothing was printed, and also when curl
    // prints 000 because no answer came.
    return {status.empty() ? 0 : std::stoi(status), readText(out)};
}

TEST_F(LocalMediaServerTest, CurlFetchesTheListRendersPhotosAndPosters) {
    if (std::system("curl --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "curl is not installed";
    const auto url = "http://127.0.0.1:" + std::to_string(port());
    // Reused by every request below, so a body must be read before the next call.
    const auto out = folder.dir / "curl.out";
    const auto size = folder.video.size();
    EXPECT_EQ(curl(url + "/2/jumps", out).status, 200);
    EXPECT_EQ(nlohmann::json::parse(readText(out))["jumps"][0]["name"], "Ana Example");
    // Ranges are in curl's own form, without the bytes= prefix; an empty one leaves out the -r
    // option.
    struct Case {
        std::string range;
        int status;
        std::size_t first, length;
    };
    for (const auto& c : std::vector<Case>{{"0-65535", 206, 0, 65536},
                                           {"400000-400099", 206, 400000, 100},
                                           {"999999-", 206, 999999, size - 999999},
                                           {"2000000-", 416, 0, 0},
                                           {"", 200, 0, size}}) {
        SCOPED_TRACE(c.range);
        const auto r = curl((c.range.empty() ? "" : "-r " + c.range + " ") + url + videoPath(), out);
        EXPECT_EQ(r.status, c.status);
        if (c.status != 416) {
            EXPECT_TRUE(r.body == folder.video.substr(c.first, c.length));
        }
    }
    for (const auto* width : {"8", "32", "64", "1920"}) {
        EXPECT_EQ(curl(url + "/photo/" + ServedFolder::upper(folder.project) + "/a%231.jpg?width=" + width, out).status,
                  200);
        // The photo is 64 wide, so a request for 1920 still yields 64, while 8 and 32 yield copies
        // of those widths.
        EXPECT_EQ(ImageFile::info(out)->width, std::min(64, std::atoi(width)));
    }
    EXPECT_EQ(curl(url + "/poster/" + text::md5String("poster.png"), out).status, 200);
    // Without --path-as-is curl would resolve the dots itself and ask for /2/outside/secret.txt,
    // and the server would never see the parent steps.
    EXPECT_EQ(curl("--path-as-is " + url + "/2/vid/" + ServedFolder::upper(folder.project) +
                       "/main/videographer/../../../../outside/secret.txt",
                   out)
                  .status,
              404);
}

// The resident memory of this process, from /proc/self/statm.
std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    // Both numbers are in pages, so the second one is multiplied by the page size. If the file
    // cannot be read the result is 0.
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Scaling held until the test lets it go: counts the copies made and the most made at once.
struct HeldScaling {
    // Guards the fields below, which server threads change and the test thread reads. The
    // condition variable signals both a new scaling call and the opening of the gate.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int calls = 0, running = 0, mostAtOnce = 0;

    // The returned function keeps a pointer to this object, so the object must outlive the server
    // that calls it.
    ImageCache::Scale scale() {
        return [this](const std::vector<std::uint8_t>& data, std::int64_t width) {
            {
                std::unique_lock lock(mutex);
                ++calls;
                // Raised inside the comparison, so the peak includes this call.
                mostAtOnce = std::max(mostAtOnce, ++running);
                changed.notify_all();
                // Waiting gives up the mutex, so further calls can enter and be counted while this
                // one is held.
                changed.wait(lock, [&] { return open; });
                --running;
            }
            // The real scaling runs with the mutex released, so threads can work side by side. The
            // call has already left the running count, which therefore measures calls standing at
            // the gate.
            return ImageCache::resize(data, width);
        };
    }
    // Checks again on every change of the scaling, and at least every few milliseconds for what it does not see.
    template <class Check>
    bool waitUntil(Check check) {
        // Uses the real steady clock, because the test clock moves only when a test advances it
        // and would never reach a deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The check runs with the mutex held, so it can read the counters directly but must not
        // call release(), which locks the same mutex.
        std::unique_lock lock(mutex);
        while (!check()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }
    // May be called twice, by the test and again by Release. The gate never closes again, so later
    // scalings pass straight through.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Let go when the test ends, however it ends, before the server stops.
struct Release {
    HeldScaling& held;
    ~Release() { held.release(); }
};

// The gate is declared before the server, so it still exists while the server shuts down and its
// scaling threads finish.
class PhotoScalingTest : public ::testing::Test {
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    ServedFolder folder;
    HeldScaling held;
    std::uint16_t base = freePortRun(LocalMediaServer::portAttempts);
    LocalMediaServer server{[this] { return folder.list(); }, folder.folders(), base, {}, held.scale()};
    std::string photo = "/photo/" + ServedFolder::upper(folder.project) + "/a%231.jpg";

    void SetUp() override {
        ASSERT_NE(base, 0);
        ASSERT_TRUE(server.start());
    }
    std::uint16_t port() { return *server.port(); }
    std::size_t waiting() { return server.imageCache().waiting(); }
};

// Two viewers asking for the same width at once: one copy is made, the second waits for it, both get it.
TEST_F(PhotoScalingTest, AWidthAskedTwiceAtOnceIsScaledOnce) {
    ASSERT_EQ(get(port(), "/2/jumps").status, 200u); // the list is built, and the photos go to other threads
    std::future<RawAnswer> first, second;
    // Declared after the futures and so destroyed before them. A future from std::async waits for
    // its task when destroyed, so if a failed assertion left the test early with the gate shut,
    // that wait could not end.
    Release release{held};
    first = std::async(std::launch::async, [&] { return get(port(), photo + "?width=32"); });
    // Ensures that the first scaling is under way before the second request is sent; otherwise the
    // two would not overlap.
    ASSERT_TRUE(held.waitUntil([&] { return held.calls == 1; }));
    second = std::async(std::launch::async, [&] { return get(port(), photo + "?width=30"); }); // the same step
    // Stops on either outcome: the second request waits for the first copy, or it wrongly starts
    // another. The latter then fails at once instead of after a minute.
    EXPECT_TRUE(held.waitUntil([&] { return waiting() == 1 || held.calls > 1; }));
    held.release();
    const auto a = first.get(), b = second.get();
    EXPECT_EQ(held.calls, 1) << "the second request scaled the width again";
    ASSERT_EQ(a.status, 200u);
    ASSERT_EQ(b.status, 200u);
    EXPECT_EQ(a.body, b.body);
    const auto info = ImageFile::info(std::span(reinterpret_cast<const std::uint8_t*>(a.body.data()), a.body.size()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 32);
    EXPECT_EQ(waiting(), 0u);
}

// Readers that never read, each asking its own width of one of four wide photos while the scaling is slow: the
// server's threads stay free for the jump list, the widths are made a few at a time, and those past the widths
// that may wait at once are answered at once with 503 and Retry-After; every reader gets an answer.
TEST_F(PhotoScalingTest, ManyWidthsAtOnceLeaveTheJumpListAnswering) {
    ASSERT_EQ(get(port(), "/2/jumps").status, 200u); // built once, before the readers
    // Widths narrower than the photo each make a copy of their own: 16 steps (8 to 2048) of each photo.
    const auto jpeg = ImageFile::encode(Image::filled(4096, 512, {10, 200, 30, 255}), ImageCodec::jpeg, 0.8);
    constexpr int photos = 4, stepsEach = 16, readers = photos * stepsEach;
    std::vector<IdlePeers::Peer> peers;
    for (int p = 0; p < photos; ++p) {
        // Each photo gets a file name of its own, from w0#1.jpg to w3#1.jpg, so equal widths of
        // different photos are separate copies.
        writeFile(folder.projectFolder(folder.project) / "photos" / ServedFolder::upper(folder.renderId) /
                      ('w' + std::to_string(p) + "#1.jpg"),
                  std::string(jpeg.begin(), jpeg.end()));
        std::int64_t width = 8;
        for (int i = 0; i < stepsEach; ++i) {
            const auto target = "/photo/" + ServedFolder::upper(folder.project) + "/w" + std::to_string(p) + "%231.jpg";
            peers.push_back({"127.0.1." + std::to_string(10 + int(peers.size())), 1,
                             "GET " + target + "?width=" + std::to_string(width) + " HTTP/1.1\r\nHost: x\r\n\r\n"});
            width = ImageCache::widthStep(width + 1); // each its own step
        }
    }
    const auto statusOf = [](const std::string& head) { return head.substr(0, head.find("\r\n")); };
    const auto count = [](const std::vector<int>& counts) { return std::count(counts.begin(), counts.end(), 1); };
    // Readers left over once the widths in making are full: with a limit of 16, for example, 64
    // readers would leave 48. The assertion below keeps the test meaningful if the limit grows.
    // The casts are there because std::count returns a signed number.
    constexpr auto busy = std::ptrdiff_t(readers) - std::ptrdiff_t(ImageCache::maxWidthsInMaking);
    static_assert(busy > 0);
    std::future<RawAnswer> list;
    // Its place between the future and the readers sets the clean-up order: the readers go first,
    // then the gate opens, and only then does the future wait for its request.
    Release release{held};
    IdlePeers slow(port(), peers);
    ASSERT_TRUE(held.waitUntil([&] { return held.calls >= 1; }));
    // While the scaling is held, those that found the widths in making full have their answer already.
    const auto early = slow.waitFor([&](const std::vector<int>& counts) { return count(counts) >= busy; }, true);
    // The wait ends at busy or more, so this equality also catches too many refusals.
    EXPECT_EQ(count(early), busy) << "answered while every scaling was held";
    std::vector<std::string> earlyHeads = slow.answerHeads();
    for (std::size_t i = 0; i < peers.size(); ++i) {
        if (early[i] != 1)
            continue;
        // The search starts after "GET " and so finds the space behind the target, which leaves
        // the method, photo and width as the label.
        SCOPED_TRACE(peers[i].request.substr(0, peers[i].request.find(' ', 4)));
        EXPECT_EQ(statusOf(earlyHeads[i]), "HTTP/1.1 503 Service Unavailable");
        EXPECT_NE(earlyHeads[i].find("\r\nRetry-After: 1\r\n"), std::string::npos) << earlyHeads[i];
    }
    // Sent while the gate is still shut, from an address that none of the readers uses. It runs on
    // another thread so that a blocked server shows as a timeout rather than a hanging test.
    list = std::async(std::launch::async, [&] {
        return rawRequest(port(), "GET /2/jumps HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.0.99");
    });
    ASSERT_EQ(list.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the jump list waited for the photos being scaled";
    EXPECT_EQ(list.get().status, 200u);
    held.release();
    const auto answered = slow.waitFor(
        [](const std::vector<int>& counts) { return std::all_of(counts.begin(), counts.end(), [](int c) { return c == 1; }); },
        true);
    EXPECT_EQ(answered, std::vector<int>(readers, 1)) << "every reader has the start of an answer";
    const auto heads = slow.answerHeads();
    std::ptrdiff_t scaledAnswers = 0, busyAnswers = 0;
    for (std::size_t i = 0; i < peers.size(); ++i) {
        SCOPED_TRACE(peers[i].request.substr(0, peers[i].request.find(' ', 4)));
        const auto status = statusOf(heads[i]);
        // What a reader gets was settled before the gate opened: those answered early keep their
        // 503, and the others must end with a scaled photo.
        if (early[i] == 1) {
            ++busyAnswers;
            EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable");
        } else {
            ++scaledAnswers;
            EXPECT_EQ(status, "HTTP/1.1 200 OK");
            EXPECT_NE(heads[i].find("\r\nContent-Type: image/jpeg\r\n"), std::string::npos) << heads[i];
        }
    }
    EXPECT_EQ(busyAnswers, busy);
    EXPECT_EQ(scaledAnswers, std::ptrdiff_t(ImageCache::maxWidthsInMaking));
    // An upper limit only, since how many threads reach the gate together depends on scheduling.
    EXPECT_LE(held.mostAtOnce, int(ImageCache::scalingThreads));
    EXPECT_EQ(held.calls, int(ImageCache::maxWidthsInMaking)) << "each width in making scaled once";
    EXPECT_EQ(get(port(), photo + "?width=16").status, 200u) << "and a viewer is served after them";
}

// Peers that ask for a large photo (whole, or at a width wider than it, which is the photo too) and never read
// the answer: each holds its connection, and the server keeps the answer's file open, not a copy of it. 256 of
// them from eight addresses leave the server's memory within a bound far below one copy per reader, and a
// viewer from another address is served meanwhile.
TEST(LocalMediaServerSlowReaders, ManyReadersThatNeverReadALargePhotoHoldNoCopyOfIt) {
    raiseOpenFileLimit();
    // Clients and server share this process, so a reader can cost two sockets and an open photo
    // file, about 768 descriptors for 256 readers. The limit asked for leaves ample room.
    if (openFileLimit() < 4096)
        GTEST_SKIP() << "too few open files allowed for 256 readers";
    auto clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    ServedFolder folder;
    // Noise at full quality: a JPEG of about 6 MB.
    Image noise = Image::filled(2000, 1500, {0, 0, 0, 255});
    // The upper bound is exclusive, so channel values run from 0 to 255. Noise compresses badly,
    // which is what makes the file large.
    cv::randu(noise.mat(), cv::Scalar::all(0), cv::Scalar::all(256));
    const auto jpeg = ImageFile::encode(noise, ImageCodec::jpeg, 1.0);
    const std::string photo(jpeg.begin(), jpeg.end());
    // Guards the sense of the memory check: 256 copies of 5 MB would be 1.28 GB, far above the
    // bound used below.
    ASSERT_GT(photo.size(), 5'000'000u);
    writeFile(folder.projectFolder(folder.project) / "photos" / ServedFolder::upper(folder.renderId) / "big#2.jpg", photo);
    const auto base = freePortRun(LocalMediaServer::portAttempts);
    ASSERT_NE(base, 0);
    LocalMediaServer server{[&] { return folder.list(); }, folder.folders(), base};
    ASSERT_TRUE(server.start());
    const auto port = *server.port();
    const auto target = "/photo/" + ServedFolder::upper(folder.project) + "/big%232.jpg";
    // Once each first: the jump list is built, the wide answer's copy cached, the threads' memory made.
    for (const auto* query : {"", "?width=4000"}) {
        const auto first = get(port, target + query);
        ASSERT_EQ(first.status, 200u);
        ASSERT_TRUE(first.body == photo);
    }
    // Taken after the warm-up requests, so that memory needed once is not counted against the
    // readers.
    const auto before = residentBytes();

    std::vector<IdlePeers::Peer> peers;
    // Eight addresses with 32 connections each make 256 readers. Even ones ask for the photo as
    // stored, odd ones for a width of 4000, which is wider than its 2000 pixels.
    for (int i = 0; i < 8; ++i)
        peers.push_back({"127.0.0." + std::to_string(10 + i), 32,
                         "GET " + target + (i % 2 ? "?width=4000" : "") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
    IdlePeers readers(port, peers);
    const auto answered = readers.waitFor(
        [](const std::vector<int>& counts) {
            return std::all_of(counts.begin(), counts.end(), [](int c) { return c == 32; });
        },
        true);
    EXPECT_EQ(answered, std::vector<int>(8, 32)) << "every reader has the start of its answer";
    // Signed, because the process may also have given memory back in the meantime.
    const auto grown = residentBytes() - before;
    // One copy per reader would be 256 x the photo (over 1 GB); the answers' own state is a few kilobytes each.
    constexpr std::int64_t bound = 64 << 20;
    EXPECT_LT(grown, bound) << "resident memory grew by " << grown / (1 << 20) << " MiB for 256 readers of a "
                            << photo.size() / 1000 << " kB photo";
    std::printf("256 readers of a %zu-byte photo: resident memory %lld MiB before, grown by %lld KiB\n", photo.size(),
                static_cast<long long>(before >> 20), static_cast<long long>(grown >> 10));

    const auto viewer = rawRequest(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                   "127.0.0.99");
    EXPECT_EQ(viewer.status, 200u);
    EXPECT_TRUE(viewer.body == photo);
    const auto list = rawRequest(port, "GET /2/jumps HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.0.99");
    EXPECT_EQ(list.status, 200u);
}

} // namespace
} // namespace vlm::test
