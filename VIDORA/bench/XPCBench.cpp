// Transport figures against the test service: round trips per second for a small call, beside a plain socketpair
// ping-pong of the same frames between two processes (the floor any transport over this channel can reach), and
// throughput for a render export carrying a 300-step render plan. Prints the round trip's ratio to the ping-pong.
// With --rounds=N (and no benchmark filter) the two small-call sides instead run N rounds of a second each,
// alternating which goes first, and the medians and the median of the rounds' ratios are printed with the cores
// and the machine's load; pin with `taskset -c 0,1` for the 2-core figures.
#include "VIDORA/XPCClient.h"
#include "VIDORA/tests/PlanFixture.h"
#include "VIDORA/tests/service/RawFrames.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sched.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vlm;

namespace {

// Microseconds per round trip of the last run of each side.
double g_roundTripMicros = 0;
double g_pingPongMicros = 0;

const char* const smallPath = "/qr/DZ-4711";

XPCClientOptions options() {
    XPCClientOptions o;
    o.serviceDirectory = VLM_XPC_TEST_SERVICE_DIR;
    return o;
}

// Turns a task into a blocking call by spinning the event loop until the task has ended. The inner
// coroutine writes to the local flag through a pointer, so this function must not return before
// the flag is set. An exception also ends the wait, and its content is dropped.
template <class T>
void wait(QCoro::Task<T> task) {
    bool done = false;
    auto runner = [](QCoro::Task<T> inner, bool* flag) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
        }
        *flag = true;
    }(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

QCoro::Task<std::optional<std::string>> smallCall(XPCClient<XPCVisionProtocol>& client) {
    std::function<void(XPCVisionProtocol&, std::function<void(std::optional<std::string>)>)> call =
        [](XPCVisionProtocol& proxy, std::function<void(std::optional<std::string>)> reply) {
            proxy.fetchQRCodeFromImage(SecurePath(std::filesystem::path(smallPath)), "bench", std::move(reply));
        };
    auto task = client.performReturningCall<std::optional<std::string>>(30, std::move(call));
    co_return co_await std::move(task);
}

// The call holds the plan by reference, which spares a copy per iteration but obliges the caller
// to keep the plan alive until the task ends. RenderPlanOf300Steps does so by blocking in wait().
QCoro::Task<void> renderCall(XPCClient<XPCRenderProtocol>& client, const SecureRenderPlan& plan) {
    XPCClient<XPCRenderProtocol>::EndpointCall call = [&plan](XPCRenderProtocol& proxy, const XPCListenerEndpoint& endpoint,
                                                              XPCErrorReply completion) {
        proxy.exportRender("/ok", "bench", SecurePath(std::filesystem::path("/renders/out.mp4")), plan,
                           SecureRenderFormat(RenderFormat{Resolution::_1080p, false}),
                           SecureImageRenderConfig(ImageRenderConfig::defaults()), endpoint, std::move(completion));
    };
    auto task = client.performRenderCall(30, nullptr, std::move(call));
    co_await std::move(task);
}

// Returns 0 when nothing was iterated, the same value the two globals start with, so main() can
// treat 0 as "this side has no figure".
double microsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State& state) {
    const auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    return state.iterations() ? elapsed / double(state.iterations()) : 0;
}

// One call goes before the timer starts, so launching the service process is not part of the
// figure. The benchmark library may run this function several times with growing iteration counts;
// the global keeps the figure of the last run.
void SmallCallRoundTrip(benchmark::State& state) {
    XPCClient<XPCVisionProtocol> client("com.TessalySoftware.Velmora.XPCTestVision", options());
    wait(smallCall(client)); // starts the service
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        wait(smallCall(client));
    g_roundTripMicros = microsPerIteration(start, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SmallCallRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The wire bytes of the small call's request and reply, as the transport writes them.
std::pair<QByteArray, QByteArray> smallCallFrames() {
    // The path, the token and the reply text repeat what smallCall() sends and gets back. Change
    // them together, or the ping-pong no longer carries the same payload. The base64 covers the
    // JSON text of the path, quotation marks included.
    const nlohmann::json path = {{"type", "object"},
                                 {"class", "_TtC6VIDORA10SecurePath"},
                                 {"keys", {{"data", {{"type", "data"}, {"base64", QByteArray("\"/qr/DZ-4711\"").toBase64().toStdString()}}}}}};
    const nlohmann::json request = {{"t", "call"},
                                    {"id", 123456},
                                    {"op", "fetchQRCodeFromImageWithPath:cancellationToken:with:"},
                                    {"args", nlohmann::json::array({path, {{"type", "string"}, {"value", "bench"}}})}};
    const nlohmann::json reply = {{"t", "reply"}, {"id", 123456}, {"args", nlohmann::json::array({{{"type", "string"}, {"value", "DZ-4711"}}})}};
    return {XPCChannel::encodeFrame(request), XPCChannel::encodeFrame(reply)};
}

// The peer: a second process that answers every request frame with the reply frame, with blocking reads and
// writes on a socketpair and nothing else.
struct PingPongPeer {
    int fd = -1;
    pid_t child = -1;
    QByteArray request;

    PingPongPeer() {
        const auto [req, reply] = smallCallFrames();
        request = req;
        int fds[2];
        // On failure fd stays -1, which the users of this type test before calling once().
        // Close-on-exec keeps both ends out of programs started later by exec.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        child = ::fork();
        // The child closes the parent's end, otherwise its own copy would keep the socket open and
        // its read would never see the end of the stream. It leaves through _exit so that the exit
        // handlers and buffered output copied from the parent don't run twice.
        if (child == 0) {
            ::close(fds[0]);
            std::string buffer;
            while (rawframe::read(fds[1], buffer))
                if (!rawframe::writeFully(fds[1], reply.constData(), std::size_t(reply.size())))
                    break;
            ::_exit(0);
        }
        ::close(fds[1]);
        fd = fds[0];
    }
    // The order matters: closing the socket ends the child's read loop, and only then can waitpid
    // return. Waiting first would block for good.
    ~PingPongPeer() {
        if (fd >= 0)
            ::close(fd);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    }
    bool once(std::string& buffer) const {
        return rawframe::writeFully(fd, request.constData(), std::size_t(request.size())) && rawframe::read(fd, buffer);
    }
};

void SocketpairPingPong(benchmark::State& state) {
    const PingPongPeer peer;
    if (peer.fd < 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::string buffer;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!peer.once(buffer)) {
            state.SkipWithError("the peer went away");
            break;
        }
    }
    g_pingPongMicros = microsPerIteration(start, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SocketpairPingPong)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void RenderPlanOf300Steps(benchmark::State& state) {
    XPCClient<XPCRenderProtocol> client("com.TessalySoftware.Velmora.XPCTestRender", options());
    const SecureRenderPlan plan(test::samplePlan(300));
    // Counts the plan's own JSON text, not the whole frame, so the throughput is in plan bytes per
    // second, without the other arguments and the envelope.
    const auto planBytes = plan.wrappedObject().toJson().dump().size();
    wait(renderCall(client, plan));
    for (auto _ : state)
        wait(renderCall(client, plan));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * planBytes));
    state.counters["planJsonBytes"] = static_cast<double>(planBytes);
}
BENCHMARK(RenderPlanOf300Steps)->Unit(benchmark::kMillisecond);

// Takes a copy because it sorts. {3, 1, 2} gives 2, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and an
// empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Counts the cores this process may run on, not those of the machine: under `taskset -c 0,1` it is
// 2 at most. 0 means the query failed.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Calls per second of `step` over about a second.
template <class Step>
double ratePerSecond(Step&& step) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long n = 0;
    while (Clock::now() - start < std::chrono::seconds(1)) {
        // Reading the clock once per hundred steps keeps its cost out of the figure. The last
        // batch may overrun the second, so the rate divides by the time really taken: 20,000 steps
        // in 1.004 s give about 19,920 per second. A failed step makes the whole rate 0.
        for (int i = 0; i < 100; ++i)
            if (!step())
                return 0;
        n += 100;
    }
    return double(n) / std::chrono::duration<double>(Clock::now() - start).count();
}

int alternatingRounds(int rounds) {
    XPCClient<XPCVisionProtocol> client("com.TessalySoftware.Velmora.XPCTestVision", options());
    wait(smallCall(client)); // starts the service
    PingPongPeer peer;
    if (peer.fd < 0) {
        fmt::print(stderr, "socketpair failed\n");
        return 1;
    }
    std::string buffer;
    std::vector<double> calls, pings, ratios;
    fmt::print("{} usable cores, {} rounds of a second a side, alternating; load {}\n", usableCores(), rounds, loadAverage());
    for (int round = 0; round < rounds; ++round) {
        double c = 0, p = 0;
        for (int side = 0; side < 2; ++side) {
            // Even rounds start with the service calls and odd rounds with the ping-pong, so a
            // steady drift in the machine's speed does not favour one side.
            if ((side == 0) == (round % 2 == 0))
                c = ratePerSecond([&] {
                    wait(smallCall(client));
                    return true;
                });
            else
                p = ratePerSecond([&] { return peer.once(buffer); });
        }
        calls.push_back(c);
        pings.push_back(p);
        // Dividing rates gives the same quantity as dividing ping-pong time by round trip time in
        // main(): 20,000 calls/s against 50,000/s is 0.40. A ping-pong side that failed has rate 0
        // and yields ratio 0 rather than a division by zero.
        ratios.push_back(p > 0 ? c / p : 0);
        fmt::print("  round {}: {:.0f} calls/s, ping-pong {:.0f}/s\n", round + 1, c, p);
    }
    fmt::print("small call round trip: {:.0f} calls/s median; socketpair ping-pong: {:.0f}/s median; ratio {:.2f} (median of "
               "the rounds' ratios); load {}\n",
               median(calls), median(pings), median(ratios), loadAverage());
    return 0;
}

} // namespace

constexpr const char* kUsage = "usage: VIDORABench [--rounds=N] [Google Benchmark's --benchmark_... flags]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage, {{"--rounds="}, {"--benchmark_*"}}))
        return *exit;
    QCoreApplication app(argc, argv);
    // The rounds replace the registered benchmarks. The 9 is the length of "--rounds=", and text
    // that is not a number reads as 0, which max() raises to one round.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            return alternatingRounds(std::max(1, std::atoi(argv[i] + 9)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter can leave one side without a run and its figure at 0; the comparison is
    // then left out, which also avoids dividing by zero.
    if (g_roundTripMicros > 0 && g_pingPongMicros > 0) {
        fmt::print("small call round trip: {:.1f} us ({:.0f} calls/s); socketpair ping-pong of the same frames: {:.1f} us "
                   "({:.0f}/s); ratio (ping-pong time / round trip time) {:.2f}\n",
                   g_roundTripMicros, 1e6 / g_roundTripMicros, g_pingPongMicros, 1e6 / g_pingPongMicros,
                   g_pingPongMicros / g_roundTripMicros);
    }
    return 0;
}
