// Transport figures against the test service: round trips per second for a small call, beside a plain socketpair
// ping-pong of the same frames between two processes (the floor any transport over this channel can reach), and
// throughput for a render export carrying a 300-step render plan. Prints the round trip's ratio to the ping-pong.
#include "VIDORA/XPCClient.h"
#include "VIDORA/tests/PlanFixture.h"
#include "VIDORA/tests/service/RawFrames.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>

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

double microsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State& state) {
    const auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    return state.iterations() ? elapsed / double(state.iterations()) : 0;
}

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
void SocketpairPingPong(benchmark::State& state) {
    const auto [request, reply] = smallCallFrames();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string buffer;
        while (rawframe::read(fds[1], buffer))
            if (!rawframe::writeFully(fds[1], reply.constData(), std::size_t(reply.size())))
                break;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string buffer;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!rawframe::writeFully(fds[0], request.constData(), std::size_t(request.size())) || !rawframe::read(fds[0], buffer)) {
            state.SkipWithError("the peer went away");
            break;
        }
    }
    g_pingPongMicros = microsPerIteration(start, state);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SocketpairPingPong)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void RenderPlanOf300Steps(benchmark::State& state) {
    XPCClient<XPCRenderProtocol> client("com.TessalySoftware.Velmora.XPCTestRender", options());
    const SecureRenderPlan plan(test::samplePlan(300));
    const auto planBytes = plan.wrappedObject().toJson().dump().size();
    wait(renderCall(client, plan));
    for (auto _ : state)
        wait(renderCall(client, plan));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * planBytes));
    state.counters["planJsonBytes"] = static_cast<double>(planBytes);
}
BENCHMARK(RenderPlanOf300Steps)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_roundTripMicros > 0 && g_pingPongMicros > 0) {
        fmt::print("small call round trip: {:.1f} us ({:.0f} calls/s); socketpair ping-pong of the same frames: {:.1f} us "
                   "({:.0f}/s); ratio (ping-pong time / round trip time) {:.2f}\n",
                   g_roundTripMicros, 1e6 / g_roundTripMicros, g_pingPongMicros, 1e6 / g_pingPongMicros,
                   g_pingPongMicros / g_roundTripMicros);
    }
    return 0;
}
