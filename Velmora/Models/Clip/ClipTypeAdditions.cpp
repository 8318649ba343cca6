/*
 * Tables and rules keyed by clip type, together with the timing of a clip's initial range and the
 * reading of GoPro file names. The range is found in steps: the anchoring and the source's camera
 * give the usable part of the clip, defaultLength gives the wanted length, and the anchoring then
 * decides where that length lies, asking the clip or its telemetry where needed. The helper
 * clipped moves a misplaced range back inside the usable part. The file name functions keep no
 * state and stand apart from the rest.
 */
#include "Velmora/Models/Clip/ClipTypeAdditions.h"

#include "DZInfo/DZInfoManager.h"
#include "Platform/Log/Log.h"
#include "RenderTypes/RenderConstants.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/LogFatalError.h"
#include "Telemetry/TelemetryAnalyser.h"
#include "Velmora/Models/Clip/Clip.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vlm {

namespace clipType {

std::string displayName(ClipType t) {
    switch (t) {
    case ClipType::introClip: return "Intro Video";
    case ClipType::outroClip: return "Outro Video";
    case ClipType::qrCode: return "QR Code";
    case ClipType::introInterview: return "Intro";
    case ClipType::regular: return "Footage";
    case ClipType::freefall: return "Freefall";
    case ClipType::canopy: return "Canopy";
    case ClipType::landing: return "Landing";
    case ClipType::exitInterview: return "Outro";
    case ClipType::landingAndInterview: return "Land + Outro";
    case ClipType::skip: return "Hide";
    case ClipType::error: return "Error";
    case ClipType::undetermined: return "Analysing...";
    }
    // Reached only by a value outside the listed types, which gives an empty name.
    return {};
}

// The slice goes by position, so it relies on the order of allCases: a type added at either end
// shifts what users can pick.
std::vector<ClipType> selectableTypes() {
    const auto all = allCases();
    // Without the first three (intro, outro, QR code) and the last two (error, undetermined).
    return std::vector<ClipType>(all.begin() + 3, all.end() - 2);
}

// Ask this first and go to customSymbol only when it gives none; the four types without a symbol
// here are the ones that function accepts.
std::optional<std::string> symbol(ClipType t) {
    switch (t) {
    case ClipType::introClip:
    case ClipType::outroClip:
    case ClipType::undetermined: return "exclamationmark.triangle.fill";
    case ClipType::qrCode: return "qrcode";
    case ClipType::introInterview:
    case ClipType::exitInterview: return "person.fill.viewfinder";
    case ClipType::regular: return "photo";
    case ClipType::skip: return "nosign";
    case ClipType::error: return "exclamationmark.triangle";
    case ClipType::freefall:
    case ClipType::canopy:
    case ClipType::landing:
    case ClipType::landingAndInterview: return std::nullopt;
    }
    return std::nullopt;
}

std::string customSymbol(ClipType t) {
    switch (t) {
    case ClipType::freefall: return "freefall";
    case ClipType::canopy: return "canopy";
    case ClipType::landing:
    case ClipType::landingAndInterview: return "landing";
    default: logFatalError("customSymbol");
    }
}

// The relation is not simply "one of each": landing and exitInterview can stand side by side in a
// source, since neither lists the other, while landingAndInterview displaces both. Each list
// includes the type itself, so a second landing clip displaces the first.
std::optional<std::vector<ClipType>> compatibleTypes(ClipType t) {
    switch (t) {
    case ClipType::introClip: return std::vector{ClipType::introClip};
    case ClipType::outroClip: return std::vector{ClipType::outroClip};
    case ClipType::qrCode: return std::vector{ClipType::qrCode};
    case ClipType::introInterview: return std::vector{ClipType::introInterview};
    case ClipType::freefall: return std::vector{ClipType::freefall};
    case ClipType::landing: return std::vector{ClipType::landing, ClipType::landingAndInterview};
    case ClipType::exitInterview: return std::vector{ClipType::exitInterview, ClipType::landingAndInterview};
    case ClipType::landingAndInterview:
        return std::vector{ClipType::landing, ClipType::exitInterview, ClipType::landingAndInterview};
    default: return std::nullopt;
    }
}

// The interview lengths are read from the dropzone info at each call, so an override counts from
// the next call on. Canopy gets 30 seconds only when the source counts exactly one canopy clip;
// with several, or without a source, it gets 15.
std::optional<double> defaultLength(ClipType t, const Clip& clip) {
    const auto interviewOverride = [] { return Dependencies::get<DZInfoProviderKey>()->info().maxInterviewOverride; };
    switch (t) {
    case ClipType::introInterview: return interviewOverride().value_or(40);
    case ClipType::regular: return 5;
    case ClipType::canopy: {
        const auto source = clip.videoSourceInfoProvider();
        return source && source->canopyClipCount() == 1 ? 30 : 15;
    }
    case ClipType::landing: return 15;
    case ClipType::exitInterview: return interviewOverride().value_or(35);
    case ClipType::landingAndInterview: return 30;
    default: return std::nullopt;
    }
}

namespace {

// Inside `allowed`: unchanged when it fits, the allowed range when longer, else moved back inside.
MediaTimeRange clipped(const MediaTimeRange& range, const MediaTimeRange& allowed) {
    if (!allowed.isValid()) {
        VLM_LOGE("AllowedRange is invalid");
        return range;
    }
    if (allowed.containsRange(range))
        return range;
    if (range.duration > allowed.duration)
        return allowed;
    if (range.start < allowed.start)
        return {allowed.start, range.duration};
    // Only a range that ends too late is left here. It keeps its length and is moved to end where
    // the allowed range ends.
    return {allowed.end() - range.duration, range.duration};
}

// The middle is that of the whole clip, not of the available range, so a long range may still need
// moving. With d = 20, l = 18 and 0.5 to 18.5 available, the centred 1 to 19 becomes 0.5 to 18.5.
MediaTimeRange centred(double d, double l, const MediaTimeRange& available) {
    return clipped(MediaTimeRange::seconds((d - l) / 2, l), available);
}

} // namespace

// The clip is taken as a shared pointer by value, which keeps it alive while the coroutine is
// suspended.
QCoro::Task<MediaTimeRange> initialRange(std::shared_ptr<Clip> clip, TrimAnchoring anchoring) {
    if (anchoring == TrimAnchoring::wholeClip)
        co_return MediaTimeRange{MediaTime::zero(), clip->duration()};
    const double d = clip->duration().toSeconds();
    const auto source = clip->videoSourceInfoProvider();
    const bool handcamOrNone = !source || source->cameraType() == CameraType::handcam;
    // The tail is kept free at the clip's end. A 60 second handcam clip has a tail of 1.5, which
    // leaves 0.5 to 58.5 available; a handcam clip of 15 seconds or less keeps only the cross-fade
    // free.
    const double tail = handcamOrNone && d > 15 ? 1.5 : RenderConstants::defaultCrossFade().toSeconds();
    const MediaTimeRange available = MediaTimeRange::seconds(0.5, d - 0.5 - tail);

    const auto length = defaultLength(clip->type(), *clip);
    if (!length)
        co_return available;
    const double l = *length;
    // From here on the length is known to fit, which the end anchoring relies on because it does
    // not clip its range.
    if (MediaTime::seconds(l) > available.duration)
        co_return available;

    switch (anchoring) {
    // For d = 60, a tail of 1.5 and l = 35 this gives 23.5 to 58.5, flush with the end of the
    // available range.
    case TrimAnchoring::end: co_return MediaTimeRange::seconds(d - tail - l, l);
    case TrimAnchoring::bestSelfie: {
        const auto best = co_await clip->bestSelfie(available);
        if (!best)
            co_return centred(d, l, available);
        co_return clipped(MediaTimeRange::seconds(best->toSeconds() - l / 2, l), available);
    }
    // A third of the range lies before the canopy's start and two thirds after: 15 seconds give 5
    // before and 10 after. A start found at 3 seconds would begin the range at -2, so it is moved
    // to 0.5.
    case TrimAnchoring::canopy: {
        auto analyser = std::make_shared<TelemetryAnalyser>(clip->path());
        const auto canopy = co_await analyser->canopyGForceStart();
        if (!canopy)
            co_return centred(d, l, available);
        co_return clipped(MediaTimeRange::seconds(*canopy - l / 3, l), available);
    }
    case TrimAnchoring::centre:
    case TrimAnchoring::wholeClip: break;
    }
    co_return centred(d, l, available);
}

} // namespace clipType

std::optional<int> parseDigits(std::string_view text) {
    // Nine digits are at most 999,999,999, which fits a 32-bit int, so the loop needs no overflow
    // check.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Case does not matter: "gopr0042" gives chapter 0 and number 42, "GX020042" chapter 2 of the same
// number.
std::optional<GoProNumbering> goProNumbering(const std::string& fileName) {
    std::string name = fileName;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // The fixed length also keeps the substr calls below within the text.
    if (name.size() != 8)
        return std::nullopt;
    const std::string_view view(name);
    if (view.substr(0, 4) == "GOPR") {
        // GOPR without four digits after it ends as none, because "GO" is not among the prefixes
        // below.
        if (auto n = parseDigits(view.substr(4)))
            return GoProNumbering{0, *n};
    }
    static constexpr std::string_view prefixes[] = {"GX", "GH", "GP", "GL", "G0"};
    if (std::find(std::begin(prefixes), std::end(prefixes), view.substr(0, 2)) == std::end(prefixes))
        return std::nullopt;
    const auto chapter = parseDigits(view.substr(2, 2));
    const auto n = parseDigits(view.substr(4, 4));
    if (chapter && n)
        return GoProNumbering{*chapter, *n};
    return std::nullopt;
}

} // namespace vlm
