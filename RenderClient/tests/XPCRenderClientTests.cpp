// The render client against a service that answers whatever it is sent (the transport's test service under the
// render service's name): what the client checks itself, before sending and after a success.
#include "RenderClient/XPCRenderClient.h"

#include "RenderTypes/RenderServiceErrors.h"
#include "TYHelpers/DomainError.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vlm {
namespace {

namespace fs = std::filesystem;

MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

RenderPlan planOf(std::vector<std::pair<MediaTimeRange, MediaTimeRange>> times) {
    const auto clip = std::make_shared<RenderClip>(QUrl::fromLocalFile("/footage/canopy.mp4"), ClipType::canopy,
                                                   MediaTime::seconds(20), Orientation::up, std::nullopt, std::nullopt,
                                                   std::nullopt);
    std::vector<CalculatedVideoStep> steps;
    for (const auto& [source, destination] : times) {
        CalculatedVideoStep step;
        step.clip = clip;
        step.sourceRange = source;
        step.destinationMainRange = destination;
        steps.push_back(step);
    }
    auto dropzone = std::make_shared<DropzoneDisplayDetails>("Skydive Test", std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt, std::nullopt, std::nullopt);
    return RenderPlan(steps, std::nullopt, MediaTime::zero(), MediaTime::seconds(6), std::nullopt, std::nullopt, {},
                      std::move(dropzone), {RenderKind::main, RenderSource::videographer});
}

class XPCRenderClientTest : public ::testing::Test {
protected:
    test::TempDir services;
    test::TempDir data;
    std::unique_ptr<XPCRenderClient> client;

    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();

    void SetUp() override {
        fs::create_symlink(fs::path(VLM_XPC_TEST_SERVICE_DIR) / "xpctestrender", services / "corrabin");
        XPCClientOptions options;
        options.serviceDirectory = services.path();
        options.clock = clock;
        client = std::make_unique<XPCRenderClient>(options);
    }

    // The error the render ends with; none when it returned normally.
    std::optional<XPCRemoteError> render(const std::string& name, const fs::path& to, RenderPlan plan) {
        try {
            test::run(client->exportRender(name, "token-" + name, to, std::move(plan), {Resolution::_720p, false}, {}, 60,
                                           {}));
        } catch (const XPCRemoteError& e) {
            return e;
        }
        return std::nullopt;
    }
};

TEST_F(XPCRenderClientTest, ASuccessWithoutACompleteMovieIsAnError) {
    const auto good = planOf({{r(0, 5), r(0, 5)}});
    const auto missing = render("/none", data / "missing.mp4", good);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->domain(), renderServiceError::domain);
    EXPECT_EQ(missing->code(), renderServiceError::renderFailed);
    EXPECT_EQ(missing->description(),
              "The render service reported success but left no complete movie at " + (data / "missing.mp4").string());
    std::ofstream(data / "empty.mp4") << "";
    EXPECT_TRUE(render("/none", data / "empty.mp4", good));
    std::ofstream(data / "cut.mp4") << "ftyp but not a movie";
    EXPECT_TRUE(render("/none", data / "cut.mp4", good));
    test::writeMediaFixture(data / "movie.mp4", test::MediaFixtureSpec{});
    EXPECT_FALSE(render("/none", data / "movie.mp4", good));
}

// The test service answers "/echo-plan" with an error naming what arrived: a refused plan must never arrive.
TEST_F(XPCRenderClientTest, PlansThatCannotBeARenderAreRefusedWithoutBeingSent) {
    struct Case {
        const char* name;
        RenderPlan plan;
        std::string description;
    };
    const std::vector<Case> cases{
        {"no steps", planOf({}), "The render plan has no steps."},
        {"zero length", planOf({{r(0, 0), r(0, 0)}}), "Step 1 of the render plan has no length."},
        {"beyond its clip", planOf({{r(18, 5), r(0, 5)}}),
         "Step 1 of the render plan lies outside its clip canopy.mp4 (18.00 s to 23.00 s of 20.00 s)."},
        {"at ten hours", planOf({{r(0, 5), r(36000, 5)}}),
         "The render plan is 601 minutes long; no render is longer than 30 minutes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = render("/echo-plan", data / "out.mp4", c.plan);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), renderServiceError::domain);
        EXPECT_EQ(error->code(), renderServiceError::planRefused);
        EXPECT_EQ(error->description(), c.description);
    }
    // A plan that can be a render goes out.
    const auto echoed = render("/echo-plan", data / "out.mp4", planOf({{r(0, 5), r(0, 5)}}));
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->domain(), "XPCTestService");
}

// The caller's cancel goes to the service and the call ends as the service says: a service that had made the
// movie when the cancel reached it answers made, and the call reports it made; one that stopped, cancelled. A
// service that never answers the cancel (it stopped just after renaming the movie into place, or before) leaves
// the call to what is on disk once cancelGrace has passed on the client's clock: a whole movie other than the one
// there before is the movie made; the movie made before, a file cut short or nothing is a cancel.
// The test service has the request before the cancel (one connection, in order).
TEST_F(XPCRenderClientTest, ACancelledRenderEndsAsTheServiceSaysOrAsTheDiskSays) {
    enum class Renamed { nothing, wholeMovie, cutShort };
    struct Case {
        const char* name;
        const char* service;
        bool madeBefore;
        Renamed renamed; // put at the movie's name after the cancel went out, as the service did before its silence
        bool made;
    };
    const Case cases[] = {
        {"made when the cancel came", "/made-when-cancelled", true, Renamed::nothing, true},
        {"stopped by the cancel", "/hang", true, Renamed::nothing, false},
        {"no answer, the movie made before there", "/deaf", true, Renamed::nothing, false},
        {"no answer, a new movie renamed over the one made before", "/deaf", true, Renamed::wholeMovie, true},
        {"no answer, a first movie renamed into place", "/deaf", false, Renamed::wholeMovie, true},
        {"no answer, nothing there", "/deaf", false, Renamed::nothing, false},
        {"no answer, a file cut short there", "/deaf", false, Renamed::cutShort, false},
    };
    const auto plan = planOf({{r(0, 5), r(0, 5)}});
    test::MediaFixtureSpec newer;
    newer.durationSeconds = 1.5;
    test::writeMediaFixture(data / "newer.mp4", newer);
    int trial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = data / ("movie-" + std::to_string(trial) + ".mp4");
        const std::string token = "token-" + std::to_string(trial++);
        if (c.madeBefore)
            test::writeMediaFixture(movie, test::MediaFixtureSpec{});
        const auto before = c.madeBefore ? test::readBytes(movie) : std::vector<uint8_t>{};
        CancellationSource cancel;
        // Started at once: the request is filed, with its time-out, before the task first waits.
        auto task = client->exportRender(c.service, token, movie, plan, {Resolution::_720p, false}, {}, 60, {},
                                         cancel.token());
        const auto timersBefore = clock->pendingTimers();
        cancel.cancel();
        // The grace starts once the cancel has gone out; the test service never answers "/deaf".
        ASSERT_TRUE(test::spinUntil([&] { return task.isReady() || clock->pendingTimers() > timersBefore; }));
        if (c.renamed != Renamed::nothing) {
            const auto written = data / ".renamed.tmp";
            if (c.renamed == Renamed::wholeMovie)
                fs::copy_file(data / "newer.mp4", written);
            else
                test::writeTruncatedCopy(data / "newer.mp4", written, 0.5);
            fs::rename(written, movie);
        }
        if (std::string(c.service) == "/deaf") {
            EXPECT_FALSE(task.isReady()) << "ended before the grace";
            clock->advance(std::chrono::seconds(static_cast<int>(XPCRenderClient::cancelGrace) + 1));
        }
        std::exception_ptr error;
        try {
            test::run(std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        if (c.made) {
            EXPECT_FALSE(error) << errorDescription(error);
        } else {
            ASSERT_TRUE(error);
            EXPECT_TRUE(isCancellation(error)) << errorDescription(error);
        }
        if (c.madeBefore && c.renamed == Renamed::nothing) {
            EXPECT_TRUE(test::readBytes(movie) == before) << "the movie made before was changed";
        }
    }
}

} // namespace
} // namespace vlm
