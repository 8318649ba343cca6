// The render service's exported object in this process, with a stand-in exporter.
#include "Corrabin/Corrabin.h"
#include "Corrabin/tests/RenderRequest.h"
#include "RenderComposition/Composition.h"
#include "Rendering/Exporter.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/MainThread.h"
#include "tests/support/Fifo.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <mutex>

#include <sys/stat.h>

namespace vlm {
namespace {

namespace fs = std::filesystem;
using test::RenderRequest;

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

// One step of `clip`, which the plan says is `statedLength` seconds long: 0.5 s to 2.5 s, or from `from`.
RenderPlan planOf(const fs::path& clip, double statedLength = 3, double from = 0.5) {
    auto dropzone = std::make_shared<DropzoneDisplayDetails>("Skydive Test", std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt, std::nullopt, std::nullopt);
    CalculatedVideoStep step;
    step.clip = std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(clip.string())), ClipType::canopy,
                                             MediaTime::seconds(statedLength), Orientation::up, std::nullopt, std::nullopt,
                                             std::nullopt);
    step.sourceRange = MediaTimeRange::seconds(from, 2);
    step.destinationMainRange = MediaTimeRange::seconds(0, 2);
    return RenderPlan({step}, std::nullopt, MediaTime::zero(), MediaTime::seconds(6), std::nullopt, std::nullopt, {},
                      dropzone, {RenderKind::main, RenderSource::both});
}

// The service over the data folder, its exports the stand-in that runs until cancelled (counted as they start).
std::shared_ptr<Corrabin> serviceWithStandInExports(const fs::path& data, std::shared_ptr<std::atomic<int>> started) {
    Corrabin::Environment environment;
    environment.dataFolder = data;
    environment.clock = std::make_shared<TestClock>();
    environment.exporter = [started](std::shared_ptr<Composition>, std::shared_ptr<const ImageProcessorProtocol>,
                                     const std::string&) { return std::make_shared<UntilCancelledExporter>(started); };
    return std::make_shared<Corrabin>(environment);
}

fs::path threeSecondClip(const fs::path& folder) {
    test::MediaFixtureSpec spec;
    spec.durationSeconds = 3;
    const auto clip = folder / "canopy.mp4";
    test::writeMediaFixture(clip, spec);
    return clip;
}

// The object goes (its connection closed) while renders wait for their exports: it cancels them and their
// workers end, although each export ends on this very thread, which is the one waiting for the workers.
TEST(CorrabinObject, GoingAwayMidRenderCancelsAndRepliesInsteadOfWaitingForEver) {
    test::TempDir data;
    test::TempDir sources;
    const auto clip = threeSecondClip(sources.path());
    auto started = std::make_shared<std::atomic<int>>(0);
    auto service = serviceWithStandInExports(data.path(), started);
    std::mutex mutex;
    std::vector<std::optional<XPCRemoteError>> replies;
    for (const char* name : {"one", "two"}) {
        service->exportRender(name, std::string("token-") + name, SecurePath(data / (std::string(name) + ".mp4")),
                              SecureRenderPlan(planOf(clip)), SecureRenderFormat(RenderFormat{Resolution::_720p, false}),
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

// Plans the service must refuse before a worker opens anything: a pipe as a clip (open() would block the worker
// until the service ends), a step past the end of the real file (whatever the plan says of its length), no steps.
TEST(CorrabinObject, RefusesPlansWhoseSourcesCannotBeRendered) {
    test::TempDir data;
    test::TempDir sources;
    const auto clip = threeSecondClip(sources.path());
    const auto pipe = sources / "pipe.mp4";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto started = std::make_shared<std::atomic<int>>(0);
    auto service = serviceWithStandInExports(data.path(), started);
    struct Case {
        const char* name;
        RenderPlan plan;
        std::string description;
    };
    auto empty = planOf(clip);
    empty = RenderPlan({}, std::nullopt, MediaTime::zero(), MediaTime::seconds(6), std::nullopt, std::nullopt, {},
                       empty.dropzoneDisplayDetails(), empty.renderType());
    const std::vector<Case> cases{
        {"a pipe", planOf(pipe), "Not a file that can be rendered: " + pipe.string()},
        {"a folder", planOf(sources.path()), "Not a file that can be rendered: " + sources.path().string()},
        {"past the real end", planOf(clip, 100, 50),
         "Step 1 of the render plan lies outside its clip canopy.mp4 (50.00 s to 52.00 s of 3.00 s)."},
        {"no steps", empty, "The render plan has no steps."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderRequest request(*service, c.name, data / "out.mp4", c.plan);
        test::spinUntil([&] { return request.answered(); }, std::chrono::seconds(60));
        ASSERT_TRUE(request.answered());
        const auto reply = request.error();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->domain(), "Corrabin");
        EXPECT_EQ(reply->code(), Corrabin::planRefused);
        EXPECT_EQ(reply->description(), c.description);
    }
    EXPECT_EQ(started->load(), 0);
    EXPECT_TRUE(fs::is_empty(data.path()));
}

// A failure's text names the clip, and a clip's file name may hold an escape, a bell, a right-to-left override and
// a line feed: the service's log tells it on one line of the printable characters (no line a name could forge),
// while the reply keeps the text as it was for the application to show as it shows file names.
TEST(CorrabinObject, LogsAFailureNamingAClipOfControlCharactersOnOneLine) {
    test::TempDir data;
    test::TempDir sources;
    const std::string name = "GX\x1b[2J01\a0003\xE2\x80\xAE" "4PM.MP4\nRender completed successfully: forged";
    const std::string shown = "GX[2J0100034PM.MP4Render completed successfully: forged";
    const auto clip = threeSecondClip(sources.path());
    struct Case {
        const char* name;
        bool refused; // the plan names a clip that is not there; else the export fails naming it
        std::string line;
    };
    const Case cases[] = {
        {"a plan refused", true, "Refused render plan for main: Not a file that can be rendered: " + (sources / shown).string()},
        {"an export failed", false, "Render Failed for main with error: could not read " + shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Corrabin::Environment environment;
        environment.dataFolder = data.path();
        environment.clock = std::make_shared<TestClock>();
        environment.exporter = [&name](std::shared_ptr<Composition>, std::shared_ptr<const ImageProcessorProtocol>,
                                       const std::string&) -> std::shared_ptr<Exporter> {
            struct Failing : Exporter {
                std::string text;
                QCoro::Task<void> exportTo(fs::path, ProgressHandler) override {
                    throw std::runtime_error(text);
                    co_return;
                }
                void cancel() override {}
            };
            auto failing = std::make_shared<Failing>();
            failing->text = "could not read " + name;
            return failing;
        };
        auto service = std::make_shared<Corrabin>(environment);
        test::LogCapture log;
        const RenderRequest request(*service, "main", data / "main.mp4", planOf(c.refused ? sources / name : clip));
        ASSERT_TRUE(test::spinUntil([&] { return request.answered(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(request.error());
        EXPECT_NE(request.error()->description().find(name), std::string::npos) << "the reply keeps the text";
        const auto lines = log.texts(log::Error);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << ::testing::PrintToString(lines);
        // Every line that tells the name tells it so.
        for (const auto& line : log.texts()) {
            if (line.find("forged") == std::string::npos)
                continue;
            for (const char* control : {"\n", "\x1b", "\a", "\xE2\x80\xAE"})
                EXPECT_EQ(line.find(control), std::string::npos) << line;
        }
    }
}

// A clip that passed the plan check and is a FIFO by the time the render's readers open it (renamed over it in
// between): the render fails at once, saying why, instead of holding reader threads in open() until the
// service ends, and the service's worker is free again.
TEST(CorrabinObject, AFifoRenamedOverASourceAfterTheCheckFailsTheRenderInsteadOfBlockingIt) {
    test::TempDir data;
    test::TempDir sources;
    const auto clip = threeSecondClip(sources.path());
    test::Fifo fifo(sources / "pipe");
    Corrabin::Environment environment;
    environment.dataFolder = data.path();
    environment.clock = std::make_shared<TestClock>();
    // The real export, made once the plan was checked: the FIFO takes the clip's name first.
    environment.exporter = [&fifo, clip](std::shared_ptr<Composition> composition,
                                         std::shared_ptr<const ImageProcessorProtocol> processor, const std::string& label) {
        fifo.renameOver(clip);
        return Renderer::mixingExporter(std::move(composition), std::move(processor), label);
    };
    auto service = std::make_shared<Corrabin>(environment);
    const RenderRequest request(*service, "main", data / "main.mp4", planOf(clip));
    const auto answered = [&] { return request.answered(); };
    const bool failedAtOnce = test::spinUntil(answered, std::chrono::seconds(60));
    EXPECT_TRUE(failedAtOnce) << "the render waited on the FIFO";
    if (!failedAtOnce) {
        service->cancelRender("token-main");
        while (!answered()) {
            fifo.release();
            test::spinUntil(answered, std::chrono::milliseconds(200));
        }
    }
    const auto reply = request.error();
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->domain(), cancellationErrorDomain) << "a failure, not a cancel";
    EXPECT_NE(reply->description().find("canopy.mp4: not a regular file"), std::string::npos) << reply->description();
    EXPECT_TRUE(test::spinUntil([&] { return service->runningRequests() == 0; }));
    EXPECT_FALSE(fs::exists(data / "main.mp4"));
}

} // namespace
} // namespace vlm
