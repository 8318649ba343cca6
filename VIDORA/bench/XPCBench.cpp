// Transport figures against the test service: round trips per second for a small call, and throughput for a
// render export carrying a 300-step render plan.
#include "VIDORA/XPCClient.h"
#include "VIDORA/tests/PlanFixture.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

using namespace vlm;

namespace {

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
            proxy.fetchQRCodeFromImage(SecurePath(std::filesystem::path("/qr/DZ-4711")), "bench", std::move(reply));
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

void SmallCallRoundTrip(benchmark::State& state) {
    XPCClient<XPCVisionProtocol> client("com.TessalySoftware.Velmora.XPCTestVision", options());
    wait(smallCall(client)); // starts the service
    for (auto _ : state)
        wait(smallCall(client));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SmallCallRoundTrip)->Unit(benchmark::kMicrosecond);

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
    return 0;
}
