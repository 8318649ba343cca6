// The renders of one jump made by the service at the same time, sharing their sources' decodes, are the same
// files as each render made alone with readers of its own.
#include "Corrabin/Corrabin.h"
#include "Corrabin/tests/RenderRequest.h"
#include "Platform/Media/FinishedFrames.h"
#include "Platform/Media/SharedVideoDecodes.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/MainThread.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

namespace vlm {
namespace {

namespace fs = std::filesystem;

// A step from `clip`: `length` seconds from `from`, placed at `at`, fading into the next over `fade` seconds, at
// `speed` (under 1: slow motion, each source frame shown more than once).
struct Cut {
    int clip;
    double from, length, at, fade = 0, speed = 1;
};

RenderPlan planOf(const std::vector<fs::path>& clips, const std::vector<Cut>& cuts, RenderKind kind) {
    auto dropzone = std::make_shared<DropzoneDisplayDetails>("Skydive Test", std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt, std::nullopt, std::nullopt);
    std::vector<CalculatedVideoStep> steps;
    for (const Cut& c : cuts) {
        CalculatedVideoStep step;
        step.clip = std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(clips[c.clip].string())),
                                                 ClipType::freefall, MediaTime::seconds(6), Orientation::up,
                                                 std::nullopt, std::nullopt, std::nullopt);
        step.sourceRange = MediaTimeRange::seconds(c.from, (c.length + c.fade) * c.speed);
        step.destinationMainRange = MediaTimeRange::seconds(c.at, c.length);
        if (c.fade > 0)
            step.destinationFadeRange = MediaTimeRange::seconds(c.at + c.length, c.fade);
        steps.push_back(step);
    }
    return RenderPlan(steps, std::nullopt, MediaTime::zero(), MediaTime::seconds(1), std::nullopt, std::nullopt, {},
                      dropzone, {kind, RenderSource::both});
}

struct Render {
    const char* name;
    RenderKind kind;
    std::vector<Cut> cuts;
};

// The jump's renders: the main edit from the plane to the canopy with cross-fades, highlights cutting back and
// forth in the freefall clip, the portrait Insta, and the freefall from the exit on.
const std::vector<Render>& jumpRenders() {
    static const std::vector<Render> renders{
        {"main", RenderKind::main, {{0, 0.2, 2.5, 0, 0.5}, {1, 0.0, 3.0, 2.5, 0.5}, {2, 0.3, 2.0, 5.5}}},
        {"highlights", RenderKind::highlights, {{1, 1.0, 1.0, 0}, {0, 2.0, 1.0, 1.0}, {1, 0.5, 1.0, 2.0, 0.3}, {2, 1.0, 1.0, 3.0}}},
        {"insta", RenderKind::insta, {{1, 0.5, 2.5, 0, 0.4}, {2, 0.0, 1.5, 2.5}}},
        {"freefall", RenderKind::freefall, {{1, 1.5, 2.0, 0}, {1, 3.5, 1.0, 2.0, 0, 0.5}}},
    };
    return renders;
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each render through the service: one after another, or all requested at once, and `cancelled` (if any) cancelled
// once the shared decodes have given out some frames. The outputs by render name.
std::map<std::string, fs::path> renderAll(const fs::path& data, const std::string& folder,
                                          const std::vector<fs::path>& clips, bool together, bool share,
                                          const std::string& cancelled = {}) {
    Corrabin::Environment environment;
    environment.dataFolder = data;
    environment.clock = std::make_shared<TestClock>();
    environment.shareDecodes = share;
    auto service = std::make_shared<Corrabin>(environment);
    fs::create_directories(data / folder);
    std::map<std::string, fs::path> outputs;
    std::vector<std::pair<std::string, std::unique_ptr<test::RenderRequest>>> requests;
    auto finish = [&] {
        for (const auto& [name, request] : requests) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(test::spinUntil([&] { return request->answered(); }, std::chrono::minutes(5)));
            if (!request->answered())
                continue;
            const auto error = request->error();
            if (name == cancelled) {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->domain(), cancellationErrorDomain) << error->description();
            } else {
                EXPECT_FALSE(error) << error->description();
            }
        }
        requests.clear();
    };
    const auto* decodes = SharedVideoDecodes::processWide();
    const int64_t takenBefore = decodes ? decodes->stats().taken : 0;
    for (const auto& r : jumpRenders()) {
        const fs::path output = data / folder / (std::string(r.name) + ".mp4");
        outputs[r.name] = output;
        requests.emplace_back(r.name, std::make_unique<test::RenderRequest>(
                                          *service, std::string(r.name) + "-" + folder, output,
                                          planOf(clips, r.cuts, r.kind),
                                          RenderFormat{Resolution::_720p, r.kind == RenderKind::insta},
                                          ImageRenderConfig::defaults()));
        if (!together)
            finish();
    }
    if (!cancelled.empty()) {
        EXPECT_TRUE(test::spinUntil([&] { return decodes->stats().taken >= takenBefore + 30; }));
        service->cancelRender("token-" + cancelled + "-" + folder);
    }
    finish();
    return outputs;
}

TEST(SharedDecodeRenders, EveryRenderOfAJumpMadeTogetherIsByteForByteTheRenderMadeAlone) {
    test::TempDir data;
    test::TempDir sources;
    // Three cameras' clips with B-frames: 6 s at 30 fps, each frame stamped.
    std::vector<fs::path> clips;
    for (int k = 0; k < 3; ++k) {
        test::MediaFixtureSpec spec;
        spec.width = 480;
        spec.height = 270;
        spec.durationSeconds = 6;
        spec.frameRateNum = 30;
        spec.drawFrame = [k](std::vector<uint8_t>& rgba, int w, int h, int64_t n) {
            test::drawFrameStamp(rgba, w, h, 1000 * k + n);
        };
        clips.push_back(sources / ("camera" + std::to_string(k) + ".mp4"));
        test::writeMediaFixture(clips.back(), spec);
    }
    const auto alone = renderAll(data.path(), "alone", clips, false, false);
    EXPECT_EQ(SharedVideoDecodes::processWide(), nullptr);
    EXPECT_EQ(FinishedFrames::processWide(), nullptr);
    SharedVideoDecodes::setProcessWide(true);
    FinishedFrames::setProcessWide(true);
    const auto before = SharedVideoDecodes::processWide()->stats();
    const auto finishedBefore = FinishedFrames::processWide()->stats();
    const auto together = renderAll(data.path(), "together", clips, true, true);
    ASSERT_NE(SharedVideoDecodes::processWide(), nullptr);
    const auto after = SharedVideoDecodes::processWide()->stats();
    // Frames finished once served others: the same source frame in the same place coloured the same way in
    // another render, and the slow-motion repeats.
    const auto finishedAfter = FinishedFrames::processWide()->stats();
    // The freefall's slow-motion second repeats 15 frames; the others come as the renders meet.
    EXPECT_GE(finishedAfter.found - finishedBefore.found, 15);
    EXPECT_GT(finishedAfter.made, finishedBefore.made);
    std::printf("finished frames: %lld made, %lld found (%lld after waiting)\n",
                static_cast<long long>(finishedAfter.made - finishedBefore.made),
                static_cast<long long>(finishedAfter.found - finishedBefore.found),
                static_cast<long long>(finishedAfter.waited - finishedBefore.waited));
    // The decode was shared: frames were given out more often than they were decoded.
    EXPECT_GT(after.taken - before.taken, after.decoded - before.decoded);
    EXPECT_GE(after.sources - before.sources, 3);
    EXPECT_LE(after.mostHeld, int64_t(SharedVideoDecodes::mostHeld(SharedVideoDecodes::defaultWindow)));
    // The round ended with the last render: every frame shown was decoded, by a shared decoder or a render's
    // own reader, and what the renders read alone was counted.
    const int64_t shown = after.shown - before.shown;
    EXPECT_GT(shown, 0);
    EXPECT_GE(after.decoded - before.decoded + after.decodedAlone - before.decodedAlone, shown);
    EXPECT_EQ(after.decodedAlone > before.decodedAlone, after.refused > before.refused);
    auto delta = [](int64_t a, int64_t b) { return static_cast<long long>(a - b); };
    std::printf("shared decodes: %lld frames decoded, %lld taken, %lld read alone (%lld going back, %lld behind, "
                "%lld unsure, %lld holder waiting), %lld waits\n",
                delta(after.decoded, before.decoded), delta(after.taken, before.taken),
                delta(after.refused, before.refused), delta(after.refusedBack, before.refusedBack),
                delta(after.refusedBehind, before.refusedBehind), delta(after.refusedUnsure, before.refusedUnsure),
                delta(after.refusedHolderWaits, before.refusedHolderWaits), delta(after.waits, before.waits));
    for (const auto& r : jumpRenders()) {
        SCOPED_TRACE(r.name);
        const std::string a = bytesOf(alone.at(r.name)), b = bytesOf(together.at(r.name));
        ASSERT_GT(a.size(), 1000u);
        EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size();
    }
    // The main edit cancelled while the four share their decodes: the other three finish, the same files again.
    const auto withCancel = renderAll(data.path(), "cancelled", clips, true, true, "main");
    EXPECT_FALSE(fs::exists(withCancel.at("main")));
    for (const auto& r : jumpRenders()) {
        if (std::string(r.name) == "main")
            continue;
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(bytesOf(alone.at(r.name)) == bytesOf(withCancel.at(r.name)));
    }
}

} // namespace
} // namespace vlm
