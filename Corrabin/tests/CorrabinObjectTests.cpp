// The render service's exported object in this process, with a stand-in exporter.
#include "Corrabin/Corrabin.h"
#include "RenderComposition/Composition.h"
#include "Rendering/Exporter.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/MainThread.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <coroutine>
#include <mutex>

namespace vlm {
namespace {

namespace fs = std::filesystem;

// Runs until cancelled and then ends on the main thread, as the session's exporters do.
class UntilCancelledExporter : public Exporter {
public:
    explicit UntilCancelledExporter(std::shared_ptr<std::atomic<int>> started) : m_started(std::move(started)) {}

    QCoro::Task<void> exportTo(fs::path, ProgressHandler) override {
        ++*m_started;
        Awaiter awaiter{m_gate};
        co_await awaiter;
        throw CancellationError();
    }
    void cancel() override {
        std::coroutine_handle<> handle;
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->cancelled = true;
            handle = std::exchange(m_gate->handle, nullptr);
        }
        if (handle)
            postToMain([handle] { handle.resume(); });
    }

private:
    struct Gate {
        std::mutex mutex;
        bool cancelled = false;
        std::coroutine_handle<> handle;
    };
    struct Awaiter {
        std::shared_ptr<Gate> gate;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle) {
            std::lock_guard lock(gate->mutex);
            if (gate->cancelled)
                return false;
            gate->handle = handle;
            return true;
        }
        void await_resume() const noexcept {}
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    std::shared_ptr<std::atomic<int>> m_started;
};

RenderPlan emptyPlan() {
    auto dropzone = std::make_shared<DropzoneDisplayDetails>("Skydive Test", std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt, std::nullopt, std::nullopt);
    return RenderPlan({}, std::nullopt, MediaTime::zero(), MediaTime::seconds(6), std::nullopt, std::nullopt, {}, dropzone,
                      {RenderKind::main, RenderSource::both});
}

// The object goes (its connection closed) while renders wait for their exports: it cancels them and their
// workers end, although each export ends on this very thread, which is the one waiting for the workers.
TEST(CorrabinObject, GoingAwayMidRenderCancelsAndRepliesInsteadOfWaitingForEver) {
    test::TempDir data;
    auto started = std::make_shared<std::atomic<int>>(0);
    Corrabin::Environment environment;
    environment.dataFolder = data.path();
    environment.clock = std::make_shared<TestClock>();
    environment.exporter = [started](std::shared_ptr<Composition>, std::shared_ptr<const ImageProcessorProtocol>,
                                     const std::string&) { return std::make_shared<UntilCancelledExporter>(started); };
    auto service = std::make_shared<Corrabin>(environment);
    std::mutex mutex;
    std::vector<std::optional<XPCRemoteError>> replies;
    for (const char* name : {"one", "two"}) {
        service->exportRender(name, std::string("token-") + name, SecurePath(data / (std::string(name) + ".mp4")),
                              SecureRenderPlan(emptyPlan()), SecureRenderFormat(RenderFormat{Resolution::_720p, false}),
                              SecureImageRenderConfig(ImageRenderConfig{}), XPCListenerEndpoint(1),
                              [&](std::optional<XPCRemoteError> error) {
                                  std::lock_guard lock(mutex);
                                  replies.push_back(std::move(error));
                              });
    }
    ASSERT_TRUE(test::spinUntil([&] { return started->load() == 2; }));
    service.reset();
    ASSERT_EQ(replies.size(), 2u) << "each request is answered once";
    for (const auto& reply : replies) {
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->domain(), cancellationErrorDomain) << reply->what();
    }
    EXPECT_TRUE(fs::is_empty(data.path()));
}

} // namespace
} // namespace vlm
