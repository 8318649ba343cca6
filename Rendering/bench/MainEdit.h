// The main edit the render benches time: steps of 10 s from three 2.7K H.264 clips at camera-like load (grain,
// 60 Mbit/s, B-frames; 30 fps, or 60 fps as cameras film freefall), each fading into the next over 0.5 s, music
// under all of it at half volume, rendered at 1080p (30 fps). The clips and the music are written once into a
// folder and reused by later runs.
#pragma once

#include "RenderTypes/RenderPlan.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vlm::bench {

// A 2.7K H.264 clip at camera-like load: grain and 60 Mbit/s, so decoding it costs what a real card's clip does.
inline test::MediaFixtureSpec cameraClipSpec(double seconds, int frameRate = 30) {
    test::MediaFixtureSpec spec;
    spec.frameRateNum = frameRate;
    spec.width = 2704;
    spec.height = 1520;
    spec.durationSeconds = seconds;
    spec.grain = 12;
    spec.bitRate = 60'000'000;
    return spec;
}

// Writes the fixture under a temporary name beside `path` first, so a run stopped halfway leaves no half fixture
// for the next one; an existing file is kept.
inline void writeFixtureOnce(const std::filesystem::path& path, const test::MediaFixtureSpec& spec) {
    if (std::filesystem::exists(path))
        return;
    std::fprintf(stderr, "writing %s ...\n", path.c_str());
    const auto part = path.string() + ".part" + path.extension().string();
    test::writeMediaFixture(part, spec);
    std::filesystem::rename(part, path);
}

struct MainEdit {
    static constexpr int clipCount = 3;
    static constexpr double stepSeconds = 10; // what each step shows before its fade
    static constexpr double fadeSeconds = 0.5;

    struct Step {
        int clip;
        double sourceStart;
        double sourceLength; // shown alone plus the fade into the next
        double destinationStart;
    };

    std::vector<Step> steps;
    std::vector<std::filesystem::path> clips;
    std::filesystem::path music;
    double length = 0; // seconds of the render
    int sourceFrameRate = 30;

    // Steps for about `seconds` from clips of `frameRate`, the fixtures written into `folder` where they are
    // missing.
    static MainEdit make(double seconds, const std::filesystem::path& folder, int frameRate = 30) {
        MainEdit edit;
        edit.sourceFrameRate = frameRate;
        const int count = std::max(1, static_cast<int>(std::lround(seconds / stepSeconds)));
        for (int i = 0; i < count; ++i) {
            const bool last = i == count - 1;
            edit.steps.push_back({i % clipCount, 0.5 + (i / clipCount) * 1.0, stepSeconds + (last ? 0 : fadeSeconds),
                                  i * stepSeconds});
        }
        edit.length = edit.steps.back().destinationStart + edit.steps.back().sourceLength;
        double longestSource = 0;
        for (const auto& s : edit.steps)
            longestSource = std::max(longestSource, s.sourceStart + s.sourceLength);
        std::filesystem::create_directories(folder);
        for (int k = 0; k < clipCount; ++k) {
            // Shared by shorter runs.
            auto spec = cameraClipSpec(std::max(13.0, std::ceil(longestSource + 0.5)), frameRate);
            spec.drawFrame = [k](std::vector<uint8_t>& rgba, int w, int h, int64_t n) {
                test::drawFrameStamp(rgba, w, h, 1000 * k + n);
            };
            const auto clip = folder / ("clip" + std::to_string(k) + "-2.7K-" +
                                        std::to_string(int(spec.durationSeconds)) + "s-60M" +
                                        (frameRate == 30 ? "" : '-' + std::to_string(frameRate) + "fps") + ".mp4");
            writeFixtureOnce(clip, spec);
            edit.clips.push_back(clip);
        }
        edit.music = folder / ("music-" + std::to_string(int(edit.length + 1)) + "s.m4a");
        test::MediaFixtureSpec tone;
        tone.withVideo = false;
        tone.durationSeconds = edit.length + 1;
        tone.audio = test::FixtureAudio{};
        writeFixtureOnce(edit.music, tone);
        return edit;
    }

    RenderPlan plan() const { return planOf(steps, RenderKind::main); }

    // The other renders of the same jump from the same clips, as the planner cuts them: highlights (short cuts of
    // each clip, back and forth in the freefall clip), the portrait Insta, and the freefall from the exit on.
    // With the main edit, the four renders a jump's render steps send the service together.
    struct Render {
        std::string name;
        RenderPlan plan;
        bool portrait;
        double seconds; // of the render
    };
    std::vector<Render> jumpRenders() const {
        const double f = fadeSeconds;
        const std::vector<Step> highlights{{0, 2.0, 3.0 + f, 0}, {1, 3.0, 4.0 + f, 3.0}, {2, 2.0, 4.0 + f, 7.0},
                                           {1, 7.5, 3.0, 11.0}};
        const std::vector<Step> insta{{1, 1.0, 8.0 + f, 0}, {2, 4.0, 6.0, 8.0}};
        const std::vector<Step> freefall{{1, 2.0, 10.0, 0}};
        auto end = [](const std::vector<Step>& cuts) { return cuts.back().destinationStart + cuts.back().sourceLength; };
        return {{"main", plan(), false, length},
                {"highlights", planOf(highlights, RenderKind::highlights), false, end(highlights)},
                {"insta", planOf(insta, RenderKind::insta), true, end(insta)},
                {"freefall", planOf(freefall, RenderKind::freefall), false, end(freefall)}};
    }

    // Each step shows its source length, the last part of it fading into the next step.
    RenderPlan planOf(const std::vector<Step>& cuts, RenderKind kind) const {
        std::vector<CalculatedVideoStep> videoSteps;
        double end = 0;
        for (size_t i = 0; i < cuts.size(); ++i) {
            const Step& s = cuts[i];
            const bool last = i + 1 == cuts.size();
            const double shown = s.sourceLength - (last ? 0 : fadeSeconds);
            CalculatedVideoStep v;
            v.clip = std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(clips[s.clip].string())),
                                                  ClipType::canopy, MediaTime::seconds(30), Orientation::up,
                                                  std::nullopt, std::nullopt, std::nullopt);
            v.sourceRange = MediaTimeRange::seconds(s.sourceStart, s.sourceLength);
            v.destinationMainRange = MediaTimeRange::seconds(s.destinationStart, shown);
            if (!last)
                v.destinationFadeRange = MediaTimeRange::seconds(s.destinationStart + shown, fadeSeconds);
            videoSteps.push_back(v);
            end = s.destinationStart + s.sourceLength;
        }
        const MusicSource source{{}, MediaTimeRange::seconds(0, end),
                                 QUrl::fromLocalFile(QString::fromStdString(music.string()))};
        // Display details without logo, phone or address: the plan crosses to the service, and the end card is
        // the same as without them.
        auto dropzone = std::make_shared<DropzoneDisplayDetails>("Skydive Bench", std::nullopt, std::nullopt,
                                                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        return RenderPlan(videoSteps, std::nullopt, MediaTime::zero(), MediaTime::seconds(1), source,
                          std::vector{AudioInstruction::ramp(0.5f, 0.5f, MediaTimeRange::seconds(0, end))}, {},
                          std::move(dropzone), {kind, RenderSource::both});
    }
};

} // namespace vlm::bench
