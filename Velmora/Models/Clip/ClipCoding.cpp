// The clip's JSON object inside its source's "clips" array.
#include "Velmora/Models/Clip/Clip.h"

#include "RenderTypes/ModelJSON.h"
#include "Velmora/Models/Clip/ElementReading.h"
#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Importer/StoredName.h"

#include <nlohmann/json.hpp>

namespace vlm {

namespace {

using Json = nlohmann::json;

// toJson writes these texts into the project's data, so changing one changes the stored format.
// The switch has no default, which lets a compiler warn when a new enumerator has no text yet.
const char* duplicateText(ClipDuplicateType t) {
    switch (t) {
    case ClipDuplicateType::regular: return "regular";
    case ClipDuplicateType::manual: return "manual";
    case ClipDuplicateType::generated: return "generated";
    case ClipDuplicateType::imported: return "imported";
    }
    // Reached by a value outside the enumerators; without this line such a value would run off the
    // end of the function, which is undefined behaviour.
    return "regular";
}

// The value of an optional key, or none when it is missing, null or unreadable.
template <class F>
auto lenient(const Json& j, const char* key, F&& read) -> std::optional<decltype(read(j))> {
    // An exception from the reader stops here, so a bad optional value costs that value and not
    // the whole clip. The keys that fromJson reads with json::required have no such guard.
    try {
        if (const Json* v = json::optionalMember(j, key))
            return read(*v);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Takes the two-element form that toJson writes: [1920, 1080] gives width 1920 and height 1080. It
// throws on a wrong shape instead of returning none, because lenient does the catching.
CGSize readSize(const Json& j) {
    if (!j.is_array() || j.size() != 2)
        throw DecodeError({}, "expected [width, height]");
    return CGSize{json::toDouble(j[0]), json::toDouble(j[1])};
}

} // namespace

// fromJson and readRecord take this object back. The three functions share the key names and the
// shapes of the values, so a change in one has to be matched in the other two.
Json Clip::toJson() const {
    Json j = Json::object();
    j["id"] = json::uuid(m_id);
    j["file"] = m_file->toJson();
    // While m_storedWhileMissing is set, its type, trims and interest points are written instead
    // of the clip's current ones, so a save keeps them. The AI trims, the duration and the other
    // keys still come from the members.
    const auto* stored = m_storedWhileMissing ? &*m_storedWhileMissing : nullptr;
    j["type"] = json::text(stored ? stored->type : m_type);
    j["duplicate"] = duplicateText(m_duplicate);
    // Written only when set, so that files of jumps typed by the allocation alone keep their keys.
    if (m_typeSetByHand)
        j["typeSetByHand"] = true;
    j["leftTrimSeconds"] = json::number(stored ? stored->leftTrimSeconds : m_leftTrimSeconds, "leftTrimSeconds");
    j["rightTrimSeconds"] = json::number(stored ? stored->rightTrimSeconds : m_rightTrimSeconds, "rightTrimSeconds");
    j["aiLeftTrimSeconds"] = json::number(m_aiLeftTrimSeconds, "aiLeftTrimSeconds");
    j["aiRightTrimSeconds"] = json::number(m_aiRightTrimSeconds, "aiRightTrimSeconds");
    Json points = Json::array();
    for (const auto& p : stored ? stored->points : m_interestPoints)
        points.push_back(p->toJson());
    j["interestPoints"] = std::move(points);
    j["duration"] = m_duration;
    // No value is written as an explicit null, here and for the three keys that follow; lenient
    // reads null back as none, so the state survives a save and a load.
    j["resolution"] = m_resolution ? Json::array({json::number(m_resolution->width, "width"),
                                                  json::number(m_resolution->height, "height")})
                                   : Json(nullptr);
    j["orientation"] = m_orientation ? json::text(*m_orientation) : Json(nullptr);
    j["trackPreferredOrientation"] =
        m_trackPreferredOrientation ? json::text(*m_trackPreferredOrientation) : Json(nullptr);
    j["listenToCustomerNullable"] = m_listenToCustomer ? Json(*m_listenToCustomer) : Json(nullptr);
    Json ranges = Json::array();
    for (const auto& r : m_censorRanges)
        ranges.push_back(r->toJson());
    j["censorRanges"] = std::move(ranges);
    return j;
}

// Reads the values into locals and creates the clip last, so a failure in a required key leaves no
// half-filled clip behind. Such a failure reaches the caller as an exception, while an optional
// key falls back to none or a default.
std::shared_ptr<Clip> Clip::fromJson(const Json& j) {
    json::requireObject(j, "Clip");
    auto file = json::required(j, "file", [](const Json& v) {
        auto f = ImportFile::fromJson(v);
        // A null file has to be refused here, because toJson and focusCenter use m_file without
        // testing it.
        if (!f)
            throw DecodeError({}, "unreadable imported file");
        return f;
    });
    const auto type = json::required(j, "type", json::toEnum<ClipType>);
    const double left = json::required(j, "leftTrimSeconds", json::toDouble);
    const double right = json::required(j, "rightTrimSeconds", json::toDouble);
    // Without a readable value both AI trims count as 0, the same default readRecord uses.
    const double aiLeft = lenient(j, "aiLeftTrimSeconds", json::toDouble).value_or(0);
    const double aiRight = lenient(j, "aiRightTrimSeconds", json::toDouble).value_or(0);
    auto points = json::required(j, "interestPoints",
                                 [](const Json& v) { return json::array(v, InterestPoint::fromJson); });
    const auto duration = json::required(j, "duration", json::get<MediaTime>);
    const auto resolution = lenient(j, "resolution", readSize);
    const auto orientation = lenient(j, "orientation", json::toEnum<Orientation>);
    const auto trackOrientation = lenient(j, "trackPreferredOrientation", json::toEnum<Orientation>);
    // lenient wraps the reading of the whole array, so an exception from one range drops the list
    // and not just that range; the clip then starts with no censor ranges.
    auto ranges = lenient(j, "censorRanges", [](const Json& v) { return json::array(v, CensorRange::fromJson); });
    const auto listen = lenient(j, "listenToCustomerNullable", json::toBool);
    const auto id = lenient(j, "id", json::toUuid);
    const auto byHand = lenient(j, "typeSetByHand", json::toBool);

    // The record's file names, points and censor ranges stay empty on this path: the file and both
    // lists already exist as objects and go to assemble as arguments.
    Record values{};
    values.type = type;
    values.leftTrimSeconds = left;
    values.rightTrimSeconds = right;
    values.aiLeftTrimSeconds = aiLeft;
    values.aiRightTrimSeconds = aiRight;
    values.duration = duration;
    values.resolution = resolution;
    values.orientation = orientation;
    values.trackPreferredOrientation = trackOrientation;
    values.listenToCustomer = listen;
    values.id = id;
    values.typeSetByHand = byHand.value_or(false);
    return assemble(std::move(file), values, std::move(points),
                    ranges ? std::move(*ranges) : CensorRangeList());
}

// Both readers end here, fromJson directly and readRecord through fromRecord. The plain values are
// taken from the record, but the file, points and ranges come from the arguments; the record's own
// names and lists are not looked at.
std::shared_ptr<Clip> Clip::assemble(ImportFileRef file, const Record& r, InterestPointList points,
                                     CensorRangeList ranges) {
    // The clip and its count in one block: a project load assembles every clip of the project.
    struct Made final : Clip {
        // make_shared needs a constructor it can call. A class local to a member function has that
        // function's access rights, so this public constructor can forward to Clip's own even
        // where outside code could not call it.
        Made(ImportFileRef file, MediaTime duration, std::optional<CGSize> resolution, QUuid id)
            : Clip(std::move(file), duration, resolution, id) {}
    };
    // A missing id and a null id both get a new random one, so clips stored without a usable id do
    // not end up sharing the null id.
    std::shared_ptr<Clip> clip = std::make_shared<Made>(std::move(file), r.duration, r.resolution,
                                                        r.id && !r.id->isNull() ? *r.id : QUuid::createUuid());
    clip->m_type = r.type;
    clip->m_leftTrimSeconds = r.leftTrimSeconds;
    clip->m_rightTrimSeconds = r.rightTrimSeconds;
    clip->m_aiLeftTrimSeconds = r.aiLeftTrimSeconds;
    clip->m_aiRightTrimSeconds = r.aiRightTrimSeconds;
    clip->m_interestPoints = std::move(points);
    clip->m_orientation = r.orientation;
    clip->m_trackPreferredOrientation = r.trackPreferredOrientation;
    clip->m_censorRanges = std::move(ranges);
    clip->m_listenToCustomer = r.listenToCustomer;
    clip->m_typeSetByHand = r.typeSetByHand;
    // Has to follow the assignments so that it works on the stored values. The clip is already
    // held by a shared_ptr at this point, so shared_from_this can be used.
    clip->checkFileAndPrepare();
    return clip;
}

namespace {

using element::Element;

// None stands for two cases, an element that is not a string and a text that matches no
// enumerator; the readers below treat both as unreadable.
template <class E> std::optional<E> enumValue(const Element& e) {
    const auto text = element::string(e);
    return text ? enumFromText<E>(*text) : std::nullopt;
}

// A name ImportFile::fromJson takes.
std::optional<std::string> fileName(const std::optional<Element>& e) {
    // The check is made on the name after nameFromStored has converted it, since that form is what
    // goes into ImportFile. A missing element, a non-string and a refused name all become none,
    // and readRecord then gives up the record.
    const auto stored = e ? element::string(*e) : std::nullopt;
    auto name = stored ? nameFromStored(*stored) : std::nullopt;
    if (!name || !FileCopier::isSafeFileName(*name))
        return std::nullopt;
    return name;
}

// The entries of m follow the order of keys: 0 is interestType and 4 is locationSeconds, the two a
// point cannot do without. The three between them are optional.
std::optional<Clip::Record::Point> readPoint(const Element& e) {
    static constexpr std::array<std::string_view, 5> keys{"interestType", "aiLocationSeconds",
                                                          "accelerometerLocationSeconds",
                                                          "manualLocationSeconds", "locationSeconds"};
    std::array<std::optional<Element>, 5> m;
    if (!element::members(e, keys, m) || !m[0] || !m[4])
        return std::nullopt;
    const auto type = enumValue<InterestType>(*m[0]);
    const auto location = element::number(*m[4]);
    if (!type || !location)
        return std::nullopt;
    Clip::Record::Point point{*type, *location, {}, {}, {}};
    // A missing estimate leaves its field empty, but one that is present and unreadable rejects
    // the point, and through element::every in readRecord the whole record.
    if (!element::optional(m[1], point.ai, element::number) ||
        !element::optional(m[2], point.accelerometer, element::number) ||
        !element::optional(m[3], point.manual, element::number))
        return std::nullopt;
    return point;
}

// The four integers are copied as stored rather than converted to seconds, so the duration comes
// back without rounding. If one of them is missing or unreadable there is no duration, and
// readRecord returns none.
std::optional<MediaTime> readDuration(const Element& e) {
    static constexpr std::array<std::string_view, 4> keys{"value", "timescale", "flags", "epoch"};
    std::array<std::optional<Element>, 4> m;
    if (!element::members(e, keys, m) || !m[0] || !m[1] || !m[2] || !m[3])
        return std::nullopt;
    const auto value = element::integer<std::int64_t>(*m[0]);
    const auto timescale = element::integer<std::int32_t>(*m[1]);
    const auto flags = element::integer<std::uint32_t>(*m[2]);
    const auto epoch = element::integer<std::int64_t>(*m[3]);
    if (!value || !timescale || !flags || !epoch)
        return std::nullopt;
    MediaTime t;
    t.value = *value;
    t.timescale = *timescale;
    t.flags = *flags;
    t.epoch = *epoch;
    return t;
}

// Same form as readSize accepts, but a wrong shape gives none instead of an exception.
std::optional<CGSize> readElementSize(const Element& e) {
    simdjson::dom::array array;
    if (e.get_array().get(array) != simdjson::SUCCESS || array.size() != 2)
        return std::nullopt;
    // The size test above guarantees that both positions exist, which is what allows value_unsafe
    // to skip the error check.
    const auto width = element::number(array.at(0).value_unsafe());
    const auto height = element::number(array.at(1).value_unsafe());
    if (!width || !height)
        return std::nullopt;
    return CGSize{*width, *height};
}

// Half a range is not kept: without both ends the result is none, and readRecord rejects the
// record.
std::optional<std::pair<double, double>> readRange(const Element& e) {
    static constexpr std::array<std::string_view, 2> keys{"start", "end"};
    std::array<std::optional<Element>, 2> m;
    if (!element::members(e, keys, m) || !m[0] || !m[1])
        return std::nullopt;
    const auto start = element::number(*m[0]);
    const auto end = element::number(*m[1]);
    if (!start || !end)
        return std::nullopt;
    return std::pair(*start, *end);
}

std::optional<QUuid> readUuid(const Element& e) {
    const auto text = element::string(e);
    return text ? json::uuidOfText(*text) : std::nullopt;
}

} // namespace

// Reads the same object as fromJson, but from simdjson elements and with none in place of
// exceptions. It is stricter with optional keys: an orientation with an unknown text ends the
// whole record here, while fromJson drops that value and still makes the clip. No clip objects are
// created yet; fromRecord does that.
std::optional<Clip::Record> Clip::readRecord(const Element& e) {
    static constexpr std::array<std::string_view, 15> keys{"file",
                                                           "type",
                                                           "leftTrimSeconds",
                                                           "rightTrimSeconds",
                                                           "aiLeftTrimSeconds",
                                                           "aiRightTrimSeconds",
                                                           "interestPoints",
                                                           "duration",
                                                           "resolution",
                                                           "orientation",
                                                           "trackPreferredOrientation",
                                                           "censorRanges",
                                                           "listenToCustomerNullable",
                                                           "id",
                                                           "typeSetByHand"};
    // Entries match keys by position, so a key inserted in the middle shifts the indexes used
    // below. Adding one at the end keeps them valid, with both array sizes raised.
    std::array<std::optional<Element>, 15> m;
    // Indexes 0 to 3, 6 and 7 are file, type, the two trims, interestPoints and duration, the same
    // six that fromJson requires.
    if (!element::members(e, keys, m) || !m[0] || !m[1] || !m[2] || !m[3] || !m[6] || !m[7])
        return std::nullopt;
    static constexpr std::array<std::string_view, 2> fileKeys{"folderName", "fileName"};
    std::array<std::optional<Element>, 2> file;
    if (!element::members(*m[0], fileKeys, file))
        return std::nullopt;
    auto folderName = fileName(file[0]);
    auto name = fileName(file[1]);
    const auto type = enumValue<ClipType>(*m[1]);
    const auto left = element::number(*m[2]);
    const auto right = element::number(*m[3]);
    const auto duration = readDuration(*m[7]);
    if (!folderName || !name || !type || !left || !right || !duration)
        return std::nullopt;
    // Filled by position, so the order here must follow the declaration order of Record's fields;
    // a field added there in the middle would shift the values after it.
    Record r{std::move(*folderName),
             std::move(*name),
             *type,
             *left,
             *right,
             0,
             0,
             {},
             *duration,
             {},
             {},
             {},
             {},
             {},
             {},
             false};
    // The AI trims and typeSetByHand are plain values in the record, so they are read into
    // optionals first and get their defaults at the end. The other optional fields are read
    // straight into r.
    std::optional<double> aiLeft, aiRight;
    std::optional<bool> byHand;
    std::optional<std::vector<std::pair<double, double>>> ranges;
    if (!element::optional(m[4], aiLeft, element::number) ||
        !element::optional(m[5], aiRight, element::number) || !element::every(*m[6], r.points, readPoint) ||
        !element::optional(m[8], r.resolution, readElementSize) ||
        !element::optional(m[9], r.orientation, enumValue<Orientation>) ||
        !element::optional(m[10], r.trackPreferredOrientation, enumValue<Orientation>) ||
        !element::optional(m[12], r.listenToCustomer, element::boolean) ||
        !element::optional(m[13], r.id, readUuid) || !element::optional(m[14], byHand, element::boolean))
        return std::nullopt;
    // An absent list leaves the record's ranges empty, and the test has to come first because
    // m[11] may hold nothing to dereference. In a list that is present, one unreadable range
    // rejects the record.
    if (!element::absent(m[11]) && !element::every(*m[11], r.censorRanges, readRange))
        return std::nullopt;
    r.aiLeftTrimSeconds = aiLeft.value_or(0);
    r.aiRightTrimSeconds = aiRight.value_or(0);
    r.typeSetByHand = byHand.value_or(false);
    return r;
}

// Creates the shared file, points and ranges from the plain values that readRecord collected,
// keeping the order of both lists.
std::shared_ptr<Clip> Clip::fromRecord(Record r) {
    auto file = ImportFile::make(std::move(r.folderName), std::move(r.fileName));
    InterestPointList points;
    points.reserve(r.points.size());
    for (const auto& p : r.points)
        points.push_back(
            std::make_shared<InterestPoint>(p.type, p.location, p.ai, p.accelerometer, p.manual, false));
    CensorRangeList ranges;
    ranges.reserve(r.censorRanges.size());
    for (const auto& [start, end] : r.censorRanges)
        ranges.push_back(std::make_shared<CensorRange>(start, end));

    // The two names have been moved out of r by now, which does no harm because assemble does not
    // read them.
    return assemble(std::move(file), r, std::move(points), std::move(ranges));
}

} // namespace vlm
