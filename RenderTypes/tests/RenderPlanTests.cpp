/*
 * Fixes the JSON form of a render plan and its clips, including what is left out, what is required
 * and how failures are reported. goldenPlan() builds a plan that uses most of the optional parts;
 * one test writes and reads it back, another damages it one member at a time and expects the
 * decoder to name the place. The remaining tests cover optional members, the range of audible
 * music, the outro length and the difference between an absent and an empty list.
 */
#include "FakeClip.h"

#include "RenderTypes/RenderConstants.h"
#include "RenderTypes/RenderPlan.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using nlohmann::json;
using test::FakeClip;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }
// The second argument is the end time, not a duration.
MediaTimeRange r(double from, double to) { return MediaTimeRange::secondsFromTo(from, to); }

// Exit, a slow-motion ramp over the freefall, a cross-fade into canopy; music with a fade in and out.
RenderPlan goldenPlan() {
    FakeClip freefall(ClipType::freefall, "/footage/jump 7/GX010001.MP4", s(95.5));
    // The two orientations differ, so a mix-up between them would change the result.
    freefall.m_orientation = Orientation::up;
    freefall.m_trackOrientation = Orientation::down;
    FakeClip canopy(ClipType::canopy, "/footage/jump 7/GX010002.MP4", s(40));

    const auto freefallClip = std::make_shared<RenderClip>(
        freefall, std::vector<FocusPoint>{{s(0), 0.5}, {s(2.5), 0.62}}, FocusPoint{s(9), 0.4});
    // The empty list is deliberate data: it is written as [], whereas a clip built without a list
    // leaves the member out.
    const auto canopyClip = std::make_shared<RenderClip>(canopy, std::vector<FocusPoint>{});
    // Shared by the first and the last step; the slow-motion steps between them have no group.
    const auto group = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

    std::vector<CalculatedVideoStep> steps;
    steps.push_back({freefallClip, r(20, 25), r(0, 5), std::nullopt, false, DurationScale::realtime(), true, group});
    // Running position on the output, starting where the first step ends. Every retimed section
    // begins at it and moves it on by its stretched length, so the steps join without gaps.
    MediaTime dest = s(5);
    // One step per section, because a step holds a single scale; the 5 s of footage thus become a
    // series of steps with gradually changing speed.
    for (const auto& section : RenderConstants::slowMoRetimeProfile().sections(r(25, 30))) {
        // The length on the output, not in the source: at 120 source units to 240 destination
        // units, 1 s of footage would take 2 s.
        const MediaTime length = section.scale.destinationDuration(section.sourceRange.duration);
        steps.push_back({freefallClip, section.sourceRange, {dest, length}, std::nullopt, true, section.scale, false,
                         std::nullopt});
        dest = dest + length;
    }
    // The fade covers the last 0.5 s of the 10 s step: it starts at dest + 9.5 s and ends with the
    // step.
    steps.push_back({canopyClip, r(3, 13), {dest, s(10)}, MediaTimeRange{dest + s(9.5), s(0.5)}, false,
                     DurationScale::realtime(), true, group});

    // Only the two ramps and the fixed 0.8 are audible, so the plan's music range comes out as 2 s
    // to 32 s.
    const std::vector<AudioInstruction> music = {
        AudioInstruction::fixed(0, s(0)), AudioInstruction::ramp(0, 0.8f, r(2, 4)),
        AudioInstruction::fixed(0.8f, s(10)), AudioInstruction::ramp(0.8f, 0, r(30, 32))};
    const std::vector<AudioInstruction> source = {AudioInstruction::fixed(1, s(0)),
                                                  AudioInstruction::ramp(1, 0.2f, r(5, 6))};
    const MusicSource musicSource{{"track7.m4a", "sunrise", "Sunrise", s(30), s(95.5)}, r(10, 45),
                                  QUrl::fromLocalFile("/music/track7.m4a")};
    const auto details = std::make_shared<DropzoneDisplayDetails>(
        "Skydive Velmora", QUrl("https://skydive.example/jumps"), "+44 1234 567890", "hello@skydive.example",
        std::filesystem::path("/data/logo.png"), std::nullopt, std::filesystem::path("/data/outro logo.png"));
    return RenderPlan(steps, s(31.25), s(4), s(6), musicSource, music, source, details,
                      {RenderKind::main, RenderSource::both});
}

TEST(RenderPlan, GoldenPlanReadsBackUnchanged) {
    const RenderPlan plan = goldenPlan();
    const json written = plan.toJson();

    // The first step, 13 slow-motion sections and the canopy step. A change to the slow-motion
    // profile's section count alters this number and the index 14 used below.
    EXPECT_EQ(written["videoSteps"].size(), 15u);
    EXPECT_EQ(written["renderType"], json::parse(R"({"kind":"main","source":"both"})"));
    EXPECT_EQ(written["videoSteps"][0]["clip"]["url"], "file:///footage/jump%207/GX010001.MP4");
    // Group ids are written in upper case without braces, although the plan was built from a
    // lower-case one.
    EXPECT_EQ(written["videoSteps"][0]["audioGroup"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // The first ramp slice is still close to normal speed: 120 source units are stretched to 122.
    EXPECT_EQ(written["videoSteps"][1]["slowMoFactor"], json::parse(R"({"sourceUnits":120,"destinationUnits":122})"));
    EXPECT_EQ(written["videoSteps"][14]["clip"]["focusPoints"], json::array());
    // Half a second in 120ths.
    EXPECT_EQ(written["videoSteps"][14]["destinationFadeRange"]["duration"]["value"], 60);
    EXPECT_EQ(written["musicInstructions"][1], json::parse(R"({"ramp":{"fromVolume":0.0,"toVolume":0.8,
        "timeRange":{"start":{"value":240,"timescale":120,"flags":1,"epoch":0},
                     "duration":{"value":240,"timescale":120,"flags":1,"epoch":0}}}})"));
    EXPECT_EQ(written["musicRange"], json(r(2, 32)));
    EXPECT_EQ(written["dropzoneDisplayDetails"]["outroImagePath"], "/data/outro logo.png");
    // An unset path is left out of the object and not written as null.
    EXPECT_FALSE(written["dropzoneDisplayDetails"].contains("smallImagePath"));
    EXPECT_EQ(written["creschendo"], json(s(31.25)));

    // Going through the text, and not just the json object, also covers how numbers and strings
    // are printed and parsed.
    const RenderPlan read = RenderPlan::fromJson(json::parse(written.dump()));
    EXPECT_EQ(read.toJson(), written);
    EXPECT_EQ(read.renderType(), plan.renderType());
    ASSERT_EQ(read.videoSteps().size(), plan.videoSteps().size());
    // Steps that shared one clip object get separate ones on reading, as the JSON repeats the clip
    // in each step. Code must compare decoded clips by content, not by pointer.
    EXPECT_NE(read.videoSteps()[0].clip, read.videoSteps()[1].clip) << "each step gets its own clip";
    EXPECT_EQ(read.videoSteps()[0].clip->toJson(), read.videoSteps()[1].clip->toJson());
    EXPECT_EQ(read.videoSteps()[0].clip->url().toLocalFile(), "/footage/jump 7/GX010001.MP4");
    EXPECT_EQ(read.musicSource(), plan.musicSource());
    EXPECT_EQ(read.videoSteps()[3].sourceRange, plan.videoSteps()[3].sourceRange);
    EXPECT_EQ(read.dropzoneDisplayDetails()->url(), QUrl("https://skydive.example/jumps"));
}

// An error must lead to the damaged spot, so the path includes the nested members and the index of
// the array element.
TEST(RenderPlan, DecodeFailuresNameTheMember) {
    const json golden = goldenPlan().toJson();
    struct Case { const char* name; std::function<void(json&)> change; const char* path; };
    // Each case makes one change to a valid plan. The path names the value that could not be
    // decoded: for a time without its epoch that is the time itself, and for an instruction with
    // both cases it is the array element.
    const Case cases[] = {
        {"missing dropzone details", [](json& j) { j.erase("dropzoneDisplayDetails"); }, "dropzoneDisplayDetails"},
        {"missing source instructions", [](json& j) { j.erase("sourceInstructions"); }, "sourceInstructions"},
        {"missing intro length", [](json& j) { j.erase("preRenderedIntroLength"); }, "preRenderedIntroLength"},
        {"time without epoch", [](json& j) { j["preRenderedOutroLength"].erase("epoch"); }, "preRenderedOutroLength"},
        {"unknown render kind", [](json& j) { j["renderType"]["kind"] = "wow"; }, "renderType.kind"},
        {"unknown clip type", [](json& j) { j["videoSteps"][0]["clip"]["type"] = "Freefall"; }, "videoSteps[0].clip.type"},
        {"unknown orientation", [](json& j) { j["videoSteps"][2]["clip"]["orientation"] = "sideways"; },
         "videoSteps[2].clip.orientation"},
        {"step without slow-motion factor", [](json& j) { j["videoSteps"][0].erase("slowMoFactor"); },
         "videoSteps[0].slowMoFactor"},
        {"step with a malformed group", [](json& j) { j["videoSteps"][0]["audioGroup"] = "group-1"; },
         "videoSteps[0].audioGroup"},
        {"fade range of the wrong type", [](json& j) { j["videoSteps"][14]["destinationFadeRange"] = "0.5"; },
         "videoSteps[14].destinationFadeRange"},
        {"relative logo path", [](json& j) { j["dropzoneDisplayDetails"]["largeImagePath"] = "data/logo.png"; },
         "dropzoneDisplayDetails.largeImagePath"},
        {"clip url that is no URL", [](json& j) { j["videoSteps"][0]["clip"]["url"] = "file:///a b%zz"; },
         "videoSteps[0].clip.url"},
        {"instruction with both cases", [](json& j) { j["musicInstructions"][0]["ramp"] = j["musicInstructions"][1]["ramp"]; },
         "musicInstructions[0]"},
        {"music without file", [](json& j) { j["musicSource"]["music"].erase("file"); }, "musicSource.music.file"},
        {"steps not an array", [](json& j) { j["videoSteps"] = json::object(); }, "videoSteps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy per case keeps the changes from adding up.
        json changed = golden;
        c.change(changed);
        try {
            RenderPlan::fromJson(changed);
            // Without this, a plan that decoded despite the damage would pass.
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.path(), c.path) << e.what();
        }
    }
}

// Absent optional members are left out and come back as absent. The music range depends on audible
// instructions, not on whether there are instructions.
TEST(RenderPlan, OptionalMembersAndMusicRange) {
    const auto details = std::make_shared<DropzoneDisplayDetails>(std::nullopt, std::nullopt, std::nullopt,
                                                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const RenderType type{RenderKind::insta, RenderSource::selfie};

    const RenderPlan bare({}, std::nullopt, s(0), s(0), std::nullopt, std::nullopt, {}, details, type);
    const json j = bare.toJson();
    for (const char* absent : {"musicInstructions", "musicRange", "musicSource", "creschendo"})
        EXPECT_FALSE(j.contains(absent)) << absent;
    // Details without any value still appear as an empty object.
    EXPECT_EQ(j["dropzoneDisplayDetails"], json::object());
    const RenderPlan back = RenderPlan::fromJson(j);
    EXPECT_FALSE(back.musicInstructions() || back.musicRange() || back.musicSource() || back.creschendo());

    const RenderPlan silent({}, std::nullopt, s(0), s(0), std::nullopt,
                            std::vector{AudioInstruction::fixed(0, s(1))}, {}, details, type);
    // A single silent instruction is written, but there is nothing audible to derive a range from.
    EXPECT_TRUE(silent.toJson().contains("musicInstructions"));
    EXPECT_FALSE(silent.toJson().contains("musicRange"));

    const RenderPlan single({}, std::nullopt, s(0), s(0), std::nullopt,
                            std::vector{AudioInstruction::fixed(0.8f, s(3))}, {}, details, type);
    // One audible instruction at 3 s gives a range that starts there and has no length.
    EXPECT_EQ(*single.musicRange(), (MediaTimeRange{s(3), MediaTime::make(0, 120)}));

    // A stored range wins over the instructions: it is read as 7 s to 9 s, though the instruction
    // at 3 s would give a different one.
    json disagreeing = single.toJson();
    disagreeing["musicRange"] = r(7, 9);
    EXPECT_EQ(*RenderPlan::fromJson(disagreeing).musicRange(), r(7, 9));
}

// The receiver requires the details; a plan without them must not go out as if it had empty ones.
TEST(RenderPlan, EncodingWithoutDisplayDetailsFails) {
    // The details are a null pointer here, unlike the empty details elsewhere, which encode as {}.
    const RenderPlan plan({}, std::nullopt, s(0), s(0), std::nullopt, std::nullopt, {}, nullptr,
                          {RenderKind::main, RenderSource::videographer});
    try {
        static_cast<void>(plan.toJson());
        // Stops the test if encoding returned instead of throwing.
        FAIL() << "encoded";
    } catch (const EncodeError& e) {
        EXPECT_STREQ(e.what(), "unable to encode the render plan: \"dropzoneDisplayDetails\" is missing");
    }
}

// A zero or invalid outro length means that there is no pre-rendered outro, and outroLength() then
// gives 10 s, which is 1200/120. Callers that need to know whether an outro exists must ask
// hasPreRenderedOutro(), since the length alone does not tell.
TEST(RenderPlan, OutroLength) {
    const auto details = std::make_shared<DropzoneDisplayDetails>(std::nullopt, std::nullopt, std::nullopt,
                                                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // Varies only the outro length.
    const auto plan = [&](MediaTime outro) {
        return RenderPlan({}, std::nullopt, s(0), outro, std::nullopt, std::nullopt, {}, details,
                          {RenderKind::main, RenderSource::videographer});
    };
    EXPECT_FALSE(plan(s(0)).hasPreRenderedOutro());
    EXPECT_TRUE(plan(s(0)).outroLength().identical(MediaTime::make(1200, 120)));
    EXPECT_TRUE(plan(s(4)).hasPreRenderedOutro());
    EXPECT_EQ(plan(s(4)).outroLength(), s(4));
    EXPECT_FALSE(plan(MediaTime::invalid()).hasPreRenderedOutro()) << "an invalid length is no outro";
    EXPECT_EQ(plan(MediaTime::invalid()).outroLength(), s(10));
}

// Clips and steps on their own. No focus points and an empty list of them are different states,
// and the difference must survive writing and reading.
TEST(RenderClip, Members) {
    FakeClip clip(ClipType::freefall, "/tmp/a b.mov", s(12));
    const RenderClip none(clip);
    const json j = none.toJson();
    // The space in the path is percent-encoded in the URL.
    EXPECT_EQ(j["url"], "file:///tmp/a%20b.mov");
    EXPECT_FALSE(j.contains("focusPoints"));
    EXPECT_FALSE(j.contains("orientation"));
    const RenderClip empty(clip, std::vector<FocusPoint>{});
    EXPECT_EQ(empty.toJson()["focusPoints"], json::array());
    const auto back = RenderClip::fromJson(empty.toJson());
    ASSERT_TRUE(back->focusPoints().has_value());
    EXPECT_TRUE(back->focusPoints()->empty());

    const CalculatedVideoStep step{std::make_shared<RenderClip>(clip), r(0, 1), r(0, 1), std::nullopt, false,
                                   DurationScale::realtime(), false, std::nullopt};
    const json stepJson = step;
    // The unset fade range and audio group are left out, which leaves six of the eight members.
    EXPECT_EQ(stepJson.size(), 6u);
    json withoutFactor = stepJson;
    // The factor is required even though this step runs in real time; no default is assumed.
    withoutFactor.erase("slowMoFactor");
    EXPECT_THROW(withoutFactor.get<CalculatedVideoStep>(), DecodeError);
    // JSON has no NaN, and nlohmann::json would print it as null, so the encoder has to throw to
    // keep a bad value from being lost silently.
    FocusPoint nan{s(1), std::nan("")};
    EXPECT_THROW(static_cast<void>(json(nan)), EncodeError);
}

} // namespace
} // namespace vlm
