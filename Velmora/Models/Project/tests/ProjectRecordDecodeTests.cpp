// The start-up load reads a project file's video sources straight off the SIMD parser into records
// (VideoSources::readRecord) and keeps the rendered information as text, instead of making their JSON values.
// Both ways must make the same project, and a document the records do not take must fail, or load, exactly as
// the JSON decoder has it.
#include "ProjectFakes.h"

#include "TYHelpers/FastJSON.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace vlm;
using namespace vlm::test;
using Json = nlohmann::json;

namespace {

// The same id goes to the minimal project and to the projectId of its rendered information, so the
// two name one project.
const std::string kId = "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F7F3A";

// The number tells clips apart and has to be a single digit: 2 gives the duration value 7202, the
// file GX010002.MP4 and an id whose last group still has twelve digits.
Json clipJson(int n, const char* type) {
    // nlohmann turns a list of pairs that begin with a text into an object, and a list of numbers
    // into an array. Whole and fractional forms are mixed, 0.25 beside 1 and 3840 beside 2160.0,
    // and the ordinary case expects a record from them, so the reader has to accept both.
    return {
        {"aiLeftTrimSeconds", 0.25},
        {"aiRightTrimSeconds", 1},
        {"censorRanges", Json::array({{{"start", 1.5}, {"end", 2}}})},
        {"duplicate", "regular"},
        {"duration", {{"epoch", 0}, {"flags", 1}, {"timescale", 120}, {"value", 7200 + n}}},
        {"file", {{"fileName", "GX01000" + std::to_string(n) + ".MP4"}, {"folderName", "2026_1215_1931"}}},
        {"id", "6A4C2E10-0000-4000-8000-00000000000" + std::to_string(n)},
        {"interestPoints", Json::array({{{"interestType", "exit"},
                                         {"aiLocationSeconds", 12.5},
                                         {"accelerometerLocationSeconds", nullptr},
                                         {"manualLocationSeconds", 13},
                                         {"locationSeconds", 13}},
                                        {{"interestType", "opening"}, {"locationSeconds", 50.0}}})},
        {"leftTrimSeconds", 0.5},
        {"listenToCustomerNullable", true},
        {"orientation", "up"},
        {"resolution", {3840, 2160.0}},
        {"rightTrimSeconds", 0.5},
        {"trackPreferredOrientation", nullptr},
        {"type", type}};
}

// The cases address the sources by position: 0 is the handcam with three clips and null cameraInfo
// and qrInfo, 1 the videographer with both filled in. Another order would aim their changes at
// other values.
Json sourcesJson() {
    Json handcam = {{"cameraInfo", nullptr},
                    {"cameraType", "handcam"},
                    {"clips", {clipJson(1, "freefall"), clipJson(2, "landing"), clipJson(3, "regular")}},
                    {"primary", true},
                    {"qrInfo", nullptr}};
    Json videographer = {{"cameraInfo", {{"brand", "GoPro"}, {"model", "HERO12"}, {"fps", 59.94}}},
                         {"cameraType", "videographer"},
                         {"clips", {clipJson(4, "canopy")}},
                         {"primary", false},
                         {"qrInfo", {{"cameraType", "videographer"}, {"filmerId", 7}, {"link", "lnk-1"}}}};
    return {{"manuallySetPrimary", false}, {"sources", {handcam, videographer}}};
}

// Gives a reference into the caller's document, so an assignment or erase changes the handcam's
// first clip in place. Call it before replacing the sources list, since it needs the whole path to
// be there.
Json& clip0(Json& sources) {
    return sources["sources"][0]["clips"][0];
}

// A case changes a fresh copy of the sources, so changes never add up from one case to the next.
// The record flag is checked on its own, because equal outcomes alone would not show which of the
// two ways was taken.
struct Case {
    const char* name;
    std::function<void(Json&)> change; // of the "videoSources" value
    bool record;                       // read as a record, not through the JSON decoder
    bool randomIds = false;            // clips without a stored id get new ones: compared without them
};

const Case kCases[] = {
    {"ordinary", [](Json&) {}, true},
    {"no sources", [](Json& s) { s["sources"] = Json::array(); }, true},
    {"no clips", [](Json& s) { s["sources"][0]["clips"] = Json::array(); }, true},
    {"optional keys missing",
     [](Json& s) {
         // Keys are removed at three levels, the clip, the source and the outer object, and the
         // sources must still be read as a record.
         for (const char* key :
              {"aiLeftTrimSeconds", "aiRightTrimSeconds", "censorRanges", "resolution", "orientation",
               "trackPreferredOrientation", "listenToCustomerNullable", "duplicate"})
             clip0(s).erase(key);
         s.erase("manuallySetPrimary");
         s["sources"][0].erase("primary");
         s["sources"][0].erase("qrInfo");
     },
     true},
    {"optional keys null",
     [](Json& s) {
         // A null leaves the key in the document, so the reader meets a value of another type here
         // instead of finding nothing.
         for (const char* key :
              {"aiLeftTrimSeconds", "censorRanges", "resolution", "listenToCustomerNullable"})
             clip0(s)[key] = nullptr;
         s["manuallySetPrimary"] = nullptr;
     },
     true},
    {"old onlyFreefall",
     [](Json& s) {
         // The primary key is removed first, so this source carries only the old key.
         s["sources"][0].erase("primary");
         s["sources"][0]["onlyFreefall"] = true;
     },
     true},
    {"unknown keys",
     [](Json& s) {
         // A list of two numbers, as neither element begins with a text. Unknown keys are put at
         // all three levels and must not push the document off the record path.
         clip0(s)["later"] = {1, 2};
         s["sources"][1]["later"] = "x";
         s["later"] = 1;
     },
     true},
    {"large integers",
     [](Json& s) {
         // The ends of the integer ranges have to come through exactly; a detour through a double
         // would round the largest 64-bit value up to 2^63.
         clip0(s)["duration"]["value"] = std::numeric_limits<std::int64_t>::max();
         clip0(s)["duration"]["flags"] = std::numeric_limits<std::uint32_t>::max();
         clip0(s)["duration"]["epoch"] = std::numeric_limits<std::int64_t>::min();
         // This number is above the signed 64-bit range, which simdjson reports as a separate
         // unsigned kind, so a seconds field has to take that kind as well as signed and floating
         // numbers.
         clip0(s)["leftTrimSeconds"] = std::numeric_limits<std::uint64_t>::max();
     },
     true},
    {"stored name escape", [](Json& s) { clip0(s)["file"]["fileName"] = std::string("GX\0e9.MP4", 9); },
     true},
    {"type set by hand", [](Json& s) { clip0(s)["typeSetByHand"] = true; }, true},
    {"nil clip id", [](Json& s) { clip0(s)["id"] = "00000000-0000-0000-0000-000000000000"; }, true, true},
    {"no clip id", [](Json& s) { clip0(s).erase("id"); }, true, true},
    // What the records leave to the JSON decoder: errors, lenient readings and odd forms.
    {"duration as float", [](Json& s) { clip0(s)["duration"]["value"] = 7200.0; }, false},
    {"duration as fraction", [](Json& s) { clip0(s)["duration"]["value"] = 7200.5; }, false},
    {"timescale too large", [](Json& s) { clip0(s)["duration"]["timescale"] = 1ll << 40; }, false},
    {"negative flags", [](Json& s) { clip0(s)["duration"]["flags"] = -1; }, false},
    {"duration missing a member", [](Json& s) { clip0(s)["duration"].erase("epoch"); }, false},
    {"unknown clip type", [](Json& s) { clip0(s)["type"] = "wingsuit"; }, false},
    {"type missing", [](Json& s) { clip0(s).erase("type"); }, false},
    {"trim as text", [](Json& s) { clip0(s)["leftTrimSeconds"] = "0.5"; }, false},
    {"type set by hand as text", [](Json& s) { clip0(s)["typeSetByHand"] = "yes"; }, false},
    {"lenient trim as text", [](Json& s) { clip0(s)["aiLeftTrimSeconds"] = "1"; }, false},
    {"lenient orientation unknown", [](Json& s) { clip0(s)["orientation"] = "sideways"; }, false},
    {"lenient resolution of three",
     [](Json& s) {
         clip0(s)["resolution"] = {1, 2, 3};
     },
     false},
    {"lenient ranges damaged", [](Json& s) { clip0(s)["censorRanges"][0].erase("end"); }, false},
    {"lenient listen as number", [](Json& s) { clip0(s)["listenToCustomerNullable"] = 1; }, false},
    {"lenient id not a UUID", [](Json& s) { clip0(s)["id"] = "not-a-uuid"; }, false, true},
    {"point type unknown", [](Json& s) { clip0(s)["interestPoints"][0]["interestType"] = "flare"; }, false},
    {"point location missing", [](Json& s) { clip0(s)["interestPoints"][1].erase("locationSeconds"); },
     false},
    {"point source as text", [](Json& s) { clip0(s)["interestPoints"][0]["aiLocationSeconds"] = "12"; },
     false},
    {"points not a list", [](Json& s) { clip0(s)["interestPoints"] = Json::object(); }, false},
    {"file name with slash", [](Json& s) { clip0(s)["file"]["fileName"] = "a/b.MP4"; }, false},
    {"file name bad escape", [](Json& s) { clip0(s)["file"]["fileName"] = std::string("a\0zz", 4); }, false},
    {"file not an object", [](Json& s) { clip0(s)["file"] = "GX010001.MP4"; }, false},
    {"clip not an object", [](Json& s) { clip0(s) = 3; }, false},
    {"camera unknown", [](Json& s) { s["sources"][0]["cameraType"] = "drone"; }, false},
    {"camera info missing", [](Json& s) { s["sources"][0].erase("cameraInfo"); }, false},
    {"camera info damaged", [](Json& s) { s["sources"][1]["cameraInfo"]["fps"] = "fast"; }, false},
    {"QR information damaged", [](Json& s) { s["sources"][1]["qrInfo"].erase("link"); }, false},
    {"primary as text", [](Json& s) { s["sources"][0]["primary"] = "yes"; }, false},
    {"sources not a list", [](Json& s) { s["sources"] = Json::object(); }, false},
    {"sources missing", [](Json& s) { s.erase("sources"); }, false},
    {"video sources a list", [](Json& s) { s = Json::array(); }, false},
};

// The project's file text, with clip ids left out where they are made afresh.
std::string encodedWithoutRandomIds(const Project& p, bool randomIds) {
    // With stored ids the whole text is compared, ids included.
    if (!randomIds)
        return p.encoded();
    // Ids made afresh differ between two decodings of the same text, so they are taken out of the
    // project's own sources and out of those in its rendered information.
    auto j = Json::parse(p.encoded());
    // Indexing adds a null member where a key is missing, which is why is_object() is asked before
    // going on. Both routes get the same addition, so the comparison stays fair. The first pointer
    // survives the second lookup because nlohmann keeps members in a std::map.
    for (auto* sources : {&j["videoSources"], &j["renderedInfo"]["videoSources"]})
        if (sources->is_object())
            for (auto& source : (*sources)["sources"])
                for (auto& clip : source["clips"])
                    clip.erase("id");
    return j.dump(2);
}

// What one route made of a document, in a form two routes can be compared by. Either error is
// filled, or the two texts and the log lines are.
struct Outcome {
    std::string encoded; // of the project made, rendered information as read
    std::string decoded; // and once that was decoded
    std::string error;   // or why none was made
    std::vector<std::string> lines;
};

// The order matters: the first text is taken before anything asks for the rendered information,
// the second after both accessors have run. A difference between the routes then shows up either
// in the text kept or in what decoding makes of it.
Outcome outcome(ProjectEnv& env, const ProjectRef& p, bool randomIds) {
    Outcome o;
    o.encoded = encodedWithoutRandomIds(*p, randomIds);
    // Drops what was logged while the project was made, so that lines holds only what the two
    // accessors log.
    env.logger->take();
    // Called only for the decoding it sets off; the result is thrown away.
    static_cast<void>(bool(p->renderedInfo()));
    static_cast<void>(bool(p->initialRenderedInfo()));
    o.lines = env.logger->take();
    o.decoded = encodedWithoutRandomIds(*p, randomIds);
    return o;
}

// Through the JSON decoder.
Outcome decodeJson(ProjectEnv& env, const std::string& text, bool randomIds) {
    // Parsing is inside the try as well, so torn text and a refused value both end up as an error
    // message.
    try {
        return outcome(env, Project::fromJson(Json::parse(text)), randomIds);
    } catch (const std::exception& e) {
        return {{}, {}, e.what(), {}};
    }
}

// As the load reads a folder.
Outcome load(ProjectEnv& env, const std::string& folder, const std::string& text, bool randomIds) {
    // The file has to be in place before Project::from reads the folder.
    writeFile(env.projects() / folder / "project2.json", text);
    // Empties the log first, so a failure line found below belongs to this load.
    env.logger->take();
    if (auto p = Project::from(env.projects() / folder))
        return outcome(env, p, randomIds);
    // A failed load gives no project and no exception here, so the reason is read from the log.
    // For folder p3 the prefix "Unable to load p3 - " is cut off, and the rest must equal the
    // exception text from decodeJson.
    const std::string prefix = "Unable to load " + folder + " - ";
    for (const auto& line : env.logger->take())
        if (line.rfind(prefix, 0) == 0)
            return {{}, {}, line.substr(prefix.size()), {}};
    // Stands in the place of the reason, so a load that fails silently does not match the
    // decoder's message.
    return {{}, {}, "(nothing logged)", {}};
}

// The log lines are compared too, so a route that makes the right project but reports something
// else still fails.
void expectSameOutcome(const Outcome& loaded, const Outcome& expected) {
    EXPECT_EQ(loaded.error, expected.error);
    EXPECT_EQ(loaded.encoded, expected.encoded);
    EXPECT_EQ(loaded.decoded, expected.decoded);
    EXPECT_EQ(loaded.lines, expected.lines);
}

// A render generation holding the sources, and numbers and texts that must come back as they were.
Json generation(const Json& sources) {
    // The later list holds values that a careless rewrite would change: 1.0 losing its fraction,
    // the sign of -0.0, the smallest double 5e-324, and 123456789012345678, which is above 2^53
    // and would lose digits as a double.
    return {{"projectId", kId},
            {"uuid", "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D"},
            {"videoSources", sources},
            {"musicAllocations", {{"allocations", Json::array()}}},
            {"later", {1.0, -0.0, 1e300, 5e-324, 0.1, 123456789012345678ull, -5, "caf\u00e9 \"q\" \n"}}};
}

// Asks the record reader directly, without making a project. The answer stays false when the
// callback does not run, when the key is missing and when readRecord gives nothing.
bool takenAsRecord(const std::string& text) {
    bool taken = false;
    json::withFastElement(text, [&](const simdjson::dom::element& root) {
        simdjson::dom::element sources;
        if (root["videoSources"].get(sources) == simdjson::SUCCESS)
            taken = VideoSources::readRecord(sources).has_value();
    });
    return taken;
}

} // namespace

// Each change goes through both routes, and the decoder's outcome is the expected one, so the
// cases need no hand-written results.
TEST(ProjectRecordDecode, RecordsMakeWhatTheJsonDecoderMakes) {
    ProjectEnv env;
    int folder = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto sources = sourcesJson();
        c.change(sources);
        auto project = minimalProjectJson(kId);
        project["videoSources"] = sources;
        // The changed sources are also put in the rendered information, so the same damage is met
        // again when that is decoded later.
        project["renderedInfo"] = generation(sources);
        const std::string text = project.dump(2);
        EXPECT_EQ(takenAsRecord(text), c.record);
        const Outcome expected = decodeJson(env, text, c.randomIds);
        // Every case gets its own folder, p0, p1 and so on, so no load finds a file left by an
        // earlier case.
        const Outcome loaded = load(env, 'p' + std::to_string(folder++), text, c.randomIds);
        expectSameOutcome(loaded, expected);
        // Two equal failures would pass the comparison, so a case read as a record must also have
        // decoded without an error.
        if (c.record) {
            EXPECT_TRUE(expected.error.empty()) << expected.error;
        }
    }
}

// Documents whose text matters: repeated keys, forms the SIMD parser leaves to nlohmann's parser.
TEST(ProjectRecordDecode, OddDocumentsLoadAsTheJsonDecoderReadsThem) {
    // These documents are put together as text, because a Json object can hold a key only once and
    // would drop the repetition being tested.
    ProjectEnv env;
    const std::string sources = sourcesJson().dump();
    auto withSources = [&](const std::string& value) {
        auto text = minimalProjectJson(kId).dump();
        // Cuts the closing brace and adds one more member: {"a":1} becomes
        // {"a":1,"videoSources":...}.
        return text.substr(0, text.size() - 1) + ",\"videoSources\":" + value + "}";
    };
    std::string clip = clipJson(1, "freefall").dump();
    // The clip's text can be found in the sources because both are dumped compactly with sorted
    // keys. It must be built with the same arguments as the handcam's first clip, or the search
    // misses. The result has type twice, freefall and then canopy.
    const std::string repeatedType = sources.substr(0, sources.find(clip)) + clip.substr(0, clip.size() - 1) +
                                     ",\"type\":\"canopy\"}" +
                                     sources.substr(sources.find(clip) + clip.size());
    // Written by hand, since an integer Json has no minus zero and the floating one is dumped as
    // -0.0.
    const std::string minusZero = sources.substr(0, sources.find(clip)) + clip.substr(0, clip.size() - 1) +
                                  ",\"later\":-0}" + sources.substr(sources.find(clip) + clip.size());
    const std::string rendered = generation(sourcesJson()).dump();
    // Any renderedInfo is erased first, so the added one is the only one unless the value itself
    // brings a second. The key is a parameter so that the same text can also stand under
    // initialRenderedInfo alone.
    auto withRendered = [&](const std::string& key, const std::string& value) {
        auto text = minimalProjectJson(kId);
        text.erase("renderedInfo");
        const auto dumped = text.dump();
        return dumped.substr(0, dumped.size() - 1) + ",\"" + key + "\":" + value + "}";
    };
    // The repeated keys are made by cutting the last brace again and adding another member. The
    // torn text ends after 300 characters, well before the closing braces of the sources.
    const struct {
        const char* name;
        std::string text;
    } documents[] = {
        {"sources twice, last wins", withSources(sources).substr(0, withSources(sources).size() - 1) +
                                         ",\"videoSources\":{\"sources\":[]}}"},
        {"sources twice, last damaged", withSources(sources).substr(0, withSources(sources).size() - 1) +
                                            ",\"videoSources\":{\"sources\":3}}"},
        {"a clip key twice", withSources(repeatedType)},
        {"minus zero integer", withSources(minusZero)},
        {"sources null", withSources("null")},
        {"not an object", '[' + withSources(sources) + "]"},
        {"torn", withSources(sources).substr(0, 300)},
        {"rendered information", withRendered("renderedInfo", rendered)},
        {"rendered information missing", withRendered("initialRenderedInfo", rendered)},
        {"rendered information twice",
         withRendered("renderedInfo", rendered + ",\"renderedInfo\":{\"x\":1}")},
        {"rendered information damaged", withRendered("renderedInfo", "{\"projectId\":3}")},
        {"rendered information not an object", withRendered("renderedInfo", "[1, 2.0]")},
    };
    int folder = 0;
    for (const auto& d : documents) {
        SCOPED_TRACE(d.name);
        // The clips used here have stored ids, so they stay in the comparison.
        const Outcome expected = decodeJson(env, d.text, false);
        const Outcome loaded = load(env, "odd" + std::to_string(folder++), d.text, false);
        expectSameOutcome(loaded, expected);
    }
}
