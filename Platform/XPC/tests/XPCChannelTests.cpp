/*
 * Exercises the framed JSON channel over a real socket pair: the channel holds one end, and the
 * test reads and writes raw bytes at the other. A frame is a four-byte length, highest byte first,
 * followed by that many bytes of JSON text. Callbacks collect the arriving frames and the close
 * reason while the test processes events, so a test writes first and then spins until the expected
 * state shows. Two further tests check how a connection finds a service's executable and which
 * processes it agrees to signal.
 */
#include "Platform/XPC/XPCChannel.h"
#include "Platform/XPC/XPCConnection.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/Log/Log.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace vlm;
using nlohmann::json;

namespace {

// Keeps error messages only, so that whatever else is logged meanwhile does not disturb the
// comparison of lines.
struct ErrorLines : log::Logger {
    std::mutex mutex;
    std::vector<std::string> lines;
    void write(const log::Message& message) override {
        std::lock_guard lock(mutex);
        if (message.flag == log::Error)
            lines.push_back(message.text);
    }
};

// One channel under test and the raw other end of its socket pair.
struct Pair {
    std::unique_ptr<XPCChannel> channel;
    // -1 once a test has closed this end itself. Without that the destructor would close the
    // number again, and by then it could belong to another descriptor.
    int peer = -1;
    std::vector<json> frames;
    std::optional<XPCChannel::CloseReason> closed;

    explicit Pair(std::size_t limit) {
        int fds[2];
        // EXPECT, because a fatal ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        channel = std::make_unique<XPCChannel>(fds[0], "peer", limit);
        peer = fds[1];
        channel->onFrame = [this](const json& frame) { frames.push_back(frame); };
        channel->onClosed = [this](XPCChannel::CloseReason reason) { closed = reason; };
    }
    ~Pair() {
        if (peer >= 0)
            ::close(peer);
    }
    // This end is blocking, so a write larger than the socket's buffer waits until the channel has
    // read enough of it.
    void write(const std::string& bytes) { ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // 65 becomes 00 00 00 41, and 300 becomes 00 00 01 2c.
    static std::string header(std::uint32_t n) {
        return {char(n >> 24), char((n >> 16) & 0xff), char((n >> 8) & 0xff), char(n & 0xff)};
    }
};

} // namespace

TEST(XPCChannel, ReadsFramesSplitAcrossWritesInOrder) {
    Pair pair(1024);
    const auto a = XPCChannel::encodeFrame(json{{"t", "call"}, {"id", 1}}).toStdString();
    const auto b = XPCChannel::encodeFrame(json{{"t", "send"}, {"op", "x"}}).toStdString();
    const auto both = a + b;
    // Cuts inside the first frame's four-byte header; processing events here makes the channel see
    // the incomplete length on its own.
    pair.write(both.substr(0, 3));
    test::processEvents();
    // These a.size() bytes start at 3, so they complete the first frame and bring the first three
    // header bytes of the second.
    pair.write(both.substr(3, a.size()));
    pair.write(both.substr(3 + a.size()));
    ASSERT_TRUE(test::spinUntil([&] { return pair.frames.size() == 2; }));
    EXPECT_EQ(pair.frames[0], (json{{"t", "call"}, {"id", 1}}));
    EXPECT_EQ(pair.frames[1], (json{{"t", "send"}, {"op", "x"}}));
    EXPECT_FALSE(pair.closed);
}

// The peer would end the channel at a frame over the limit: the sender keeps it back, says so, and stays open.
TEST(XPCChannel, AFrameOverTheLimitIsNotSentAndTheChannelStaysOpen) {
    // The 100-character argument alone breaks the limit of 64, while the small frame's text is 21
    // bytes. Both forms of send are tried, since each has to make the check.
    Pair pair(64);
    const json big{{"t", "send"}, {"op", "x"}, {"args", json::array({std::string(100, 'b')})}};
    const std::string op = "x";
    EXPECT_FALSE(pair.channel->send(big));
    EXPECT_FALSE(pair.channel->send("call", 7, &op, json::array({std::string(100, 'b')})));
    EXPECT_TRUE(pair.channel->send(json{{"t", "send"}, {"op", "x"}}));
    EXPECT_TRUE(pair.channel->isOpen());
    const auto small = XPCChannel::encodeFrame(json{{"t", "send"}, {"op", "x"}}).toStdString();
    std::string arrived(small.size(), '\0');
    std::size_t got = 0;
    // A stream may hand over a frame in pieces, so one read need not fill the buffer.
    while (got < arrived.size()) {
        const auto n = ::read(pair.peer, arrived.data() + got, arrived.size() - got);
        ASSERT_GT(n, 0);
        got += std::size_t(n);
    }
    EXPECT_EQ(arrived, small); // the refused frames sent nothing ahead of it
}

TEST(XPCChannel, BadFramesCloseTheChannelWithALoggedError) {
    struct Case {
        const char* name;
        std::string bytes;
        XPCChannel::CloseReason reason;
        std::string line;
    };
    // The first case announces 65 bytes, but only the 17 bytes of the next frame follow, so the
    // channel has to refuse it from the header alone. The third is valid JSON and fails only for
    // not being an object.
    const Case cases[] = {
        {"over the limit", Pair::header(65), XPCChannel::CloseReason::frameTooLarge,
         "XPC: frame of 65 bytes from peer is over the limit of 64 bytes; closing the connection"},
        {"not JSON", Pair::header(5) + "{oops", XPCChannel::CloseReason::malformedFrame,
         "XPC: malformed frame of 5 bytes from peer; closing the connection"},
        {"not an object", Pair::header(7) + "[1,2,3]", XPCChannel::CloseReason::malformedFrame,
         "XPC: malformed frame of 7 bytes from peer; closing the connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto logger = std::make_shared<ErrorLines>();
        log::Dispatcher::shared().addLogger(logger, log::Level::all);
        Pair pair(64);
        // A good frame follows the bad one, to show that nothing after a bad frame is delivered.
        pair.write(c.bytes + XPCChannel::encodeFrame(json{{"t", "after"}}).toStdString());
        ASSERT_TRUE(test::spinUntil([&] { return pair.closed.has_value(); }));
        EXPECT_EQ(*pair.closed, c.reason);
        EXPECT_TRUE(pair.frames.empty());
        EXPECT_FALSE(pair.channel->isOpen());
        log::Dispatcher::shared().removeLogger(logger);
        EXPECT_EQ(logger->lines, std::vector<std::string>{c.line});
        // The peer sees its end go.
        char byte;
        EXPECT_EQ(::read(pair.peer, &byte, 1), 0);
    }
}

TEST(XPCChannel, PeerClosingIsReportedOnceAfterTheLastFrame) {
    Pair pair(1024);
    // The frame and the end of the stream are both waiting before the channel first reads, so it
    // must deliver the one before reporting the other.
    pair.write(XPCChannel::encodeFrame(json{{"t", "last"}}).toStdString());
    ::close(pair.peer);
    pair.peer = -1;
    ASSERT_TRUE(test::spinUntil([&] { return pair.closed.has_value(); }));
    EXPECT_EQ(*pair.closed, XPCChannel::CloseReason::peerClosed);
    ASSERT_EQ(pair.frames.size(), 1u);
    EXPECT_EQ(pair.frames[0], (json{{"t", "last"}}));
}

TEST(XPCConnection, ServiceNameMapsToTheExecutableBesideTheApplication) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // The part after the last dot, in lower case, names the file in the given directory; a name
    // without a dot is used whole.
    const Case cases[] = {
        {"com.TessalySoftware.Velmora.Corrabin", "/opt/velmora/corrabin"},
        {"com.TessalySoftware.Velmora.Mirelet", "/opt/velmora/mirelet"},
        {"Plain", "/opt/velmora/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XPCConnection::executableForService(c.name, "/opt/velmora"), std::filesystem::path(c.expected));
    }
}

TEST(XPCConnection, SignalsOnlyItsOwnRunningChild) {
    XPCConnection connection("com.TessalySoftware.Velmora.Nothing");
    // Resuming leaves this connection without a process, as the id of 0 checked at the end shows.
    connection.resume();
    // Signal 0 only checks: neither our parent nor we ourselves are this connection's service.
    EXPECT_FALSE(connection.signalService(::getppid(), 0));
    EXPECT_FALSE(connection.signalService(::getpid(), 0));
    EXPECT_EQ(connection.processIdentifier(), 0);
}

TEST(XPCChannel, DeeplyNestedFramesCloseTheChannelWithoutExhaustingTheStack) {
    // The enclosing object is a level too, so the first case nests 66 deep. The largest is about 2
    // MB of brackets, under the 4 MiB frame limit, so it is the depth and not the size that ends
    // the channel.
    const std::size_t depths[] = {XPCFrame::maxDepth + 1, 100'000, 1'000'000};
    for (const auto depth : depths) {
        SCOPED_TRACE(depth);
        Pair pair(XPCChannel::defaultMaxFrameBytes);
        const auto text = R"({"t":"reply","id":1,"args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
        // Written from a second thread because this one has to process events for the channel to
        // read; a blocking write of megabytes here would never return.
        std::thread writer([&] { pair.write(Pair::header(std::uint32_t(text.size())) + text); });
        ASSERT_TRUE(test::spinUntil([&] { return pair.closed.has_value(); }));
        writer.join();
        EXPECT_EQ(*pair.closed, XPCChannel::CloseReason::malformedFrame);
        EXPECT_TRUE(pair.frames.empty());
    }
    // As deep as the limit allows still arrives.
    Pair pair(XPCChannel::defaultMaxFrameBytes);
    // 63 arrays inside the object make exactly 64 levels.
    const std::size_t depth = XPCFrame::maxDepth - 1;
    pair.write(XPCChannel::encodeFrame(json::parse(R"({"t":"reply","id":1,"args":)" + std::string(depth, '[') +
                                                   std::string(depth, ']') + "}"))
                   .toStdString());
    ASSERT_TRUE(test::spinUntil([&] { return pair.frames.size() == 1; }));
}

TEST(XPCChannel, FramesTheSocketCannotTakeAtOnceGoOutWholeAndInOrder) {
    // Several frames, each larger than the socket's buffer, sent before the peer reads any of them.
    Pair pair(XPCChannel::defaultMaxFrameBytes);
    std::vector<json> sent;
    // Each frame has its own letter and length, from 700000 times a to 700003 times d, so swapped
    // or mixed bytes cannot go unnoticed.
    for (int i = 0; i < 4; ++i)
        sent.push_back(json{{"t", "send"}, {"op", "x"}, {"args", json::array({std::string(std::size_t(700'000 + i), char('a' + i))})}});
    // The reader starts only after this loop, so a send that waited for the peer to make room
    // would hang the test here.
    for (const auto& frame : sent)
        pair.channel->send(frame);
    std::vector<json> received;
    std::thread reader([&] {
        std::string text;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            unsigned char header[4];
            std::size_t got = 0;
            while (got < 4) {
                const auto n = ::read(pair.peer, header + got, 4 - got);
                if (n <= 0)
                    return;
                got += std::size_t(n);
            }
            // The first frame's text is 700033 bytes, so its header 00 0a ae 81 is put together
            // again here.
            text.assign((std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16) | (std::size_t(header[2]) << 8) | header[3], '\0');
            got = 0;
            while (got < text.size()) {
                const auto n = ::read(pair.peer, text.data() + got, text.size() - got);
                if (n <= 0)
                    return;
                got += std::size_t(n);
            }
            received.push_back(json::parse(text));
        }
    });
    // The channel's thread keeps running its event loop while the peer drains the socket.
    std::atomic<bool> finished{false};
    // Joining the reader on the main thread would stop the event loop that sends the remaining
    // bytes, so another thread waits for it and sets the flag.
    std::thread watcher([&] {
        reader.join();
        finished = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!finished.load() && std::chrono::steady_clock::now() < deadline)
        test::processEvents();
    // Read before the shutdown, which also lets the reader end and would make a stalled transfer
    // look finished.
    const bool done = finished.load();
    if (!done)
        ::shutdown(pair.peer, SHUT_RDWR); // lets the reader go
    watcher.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(received, sent);
    EXPECT_FALSE(pair.closed);
}

TEST(XPCChannel, WritingToAPeerThatWentEndsTheChannelAfterItsLastFrame) {
    Pair pair(1024);
    pair.write(XPCChannel::encodeFrame(json{{"t", "last"}}).toStdString());
    ::close(pair.peer);
    pair.peer = -1;
    // Sent before the channel has read anything: the socket refuses it, and the channel still reads what came.
    pair.channel->send(json{{"t", "reply"}, {"id", 1}});
    ASSERT_TRUE(test::spinUntil([&] { return pair.closed.has_value(); }));
    EXPECT_EQ(*pair.closed, XPCChannel::CloseReason::peerClosed);
    ASSERT_EQ(pair.frames.size(), 1u);
    EXPECT_EQ(pair.frames[0], (json{{"t", "last"}}));
    EXPECT_FALSE(pair.channel->isOpen());
}

TEST(XPCChannel, EnvelopeFramesAreTheBytesOfTheSameObject) {
    struct Case {
        const char* name;
        const char* type;
        std::optional<std::uint64_t> id;
        std::optional<std::string> op;
        json args;
    };
    // Between them the cases cover a quote, a backslash, a control byte and a multi-byte character
    // in op, the largest 64-bit id (negative if it were written as signed), id 0 as distinct from
    // no id, and broken UTF-8, which must be replaced instead of throwing.
    const Case cases[] = {
        {"call", "call", 7, "fetch:\"quoted\"\\ü\x01", json::array({json{{"type", "string"}, {"value", "a\"b"}}})},
        {"send without id", "send", std::nullopt, "cancel", json::array()},
        {"reply without op", "reply", std::numeric_limits<std::uint64_t>::max(), std::nullopt, json::array({1.5, nullptr, true})},
        {"bad UTF-8 replaced", "call", 0, "op\xff", json::array({"\xfe"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(1024);
        pair.channel->send(c.type, c.id, c.op ? &*c.op : nullptr, c.args);
        // The order of adding members does not matter: the object sorts its keys, so the frame
        // sent from separate parts must write args, id, op, t.
        json object = {{"t", c.type}, {"args", c.args}};
        if (c.id)
            object["id"] = *c.id;
        if (c.op)
            object["op"] = *c.op;
        const auto expected = XPCChannel::encodeFrame(object).toStdString();
        std::string got(expected.size(), '\0');
        ASSERT_EQ(::read(pair.peer, got.data(), got.size()), ssize_t(got.size()));
        EXPECT_EQ(got, expected);
        // Nothing more was written.
        char byte;
        // -1 means that nothing is waiting on an open channel; a closed one would give 0.
        EXPECT_EQ(::recv(pair.peer, &byte, 1, MSG_DONTWAIT), -1);
    }
}
