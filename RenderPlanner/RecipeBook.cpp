/*
 * Turns a render type into a recipe, an ordered list of steps, and has it cooked into a render
 * plan. Small builders fill in the step objects, the recipe functions chain them into tables, and
 * RenderChef picks a table by source and kind. Order carries the logic: clip steps work from the
 * front of a camera's queue of runs, so what one step skips or consumes decides what the next one
 * finds. RenderPlanner::makePlan builds those queues from the usable clips and awaits the kitchen.
 * typesLeftOut walks a full recipe over bare clip types, without planning anything.
 */
#include "RenderPlanner/RecipeBook.h"

#include "Platform/Log/Log.h"
#include "RenderPlanner/RecipeSteps.h"
#include "RenderPlanner/VIPSteps.h"
#include "RenderTypes/RenderConstants.h"

#include <algorithm>
#include <string_view>

namespace vlm {
namespace {

using Candidate = ClipSource::Candidate;
using S = SoundStrategy;
using Sel = SelectionStrategy;

const Candidate videographer = Candidate::ofCamera(CameraType::videographer);
const Candidate handcam = Candidate::ofCamera(CameraType::handcam);

// The crossfades used in the tables below: D is the default, H the handcam opening, V the
// videographer opening and F the fade-out of the freefall video.
MediaTime D() { return RenderConstants::defaultCrossFade(); }
MediaTime H() { return RenderConstants::handcamOpeningCrossFade(); }
MediaTime V() { return RenderConstants::videographerOpeningCrossFade(); }
MediaTime F() { return RenderConstants::freefallVideoFadeOut(); }
MediaTime secs(double s) { return MediaTime::seconds(s); }

// Filled by position in the tables, so the order of the fields matters; a new field belongs at the
// end, with a default. The flag letters may come in any order, and a letter that clip() does not
// look for is ignored without notice.
struct ClipArgs {
    ClipType type;
    std::vector<Candidate> source;
    Sel selection;
    int max;
    MediaTime crossfade;
    S sound;
    // C crescendo, S slow motion, K may skip other types, M consumes its group.
    std::string_view flags;
    // Given only by the landing steps of the full recipes, because a landing-and-interview clip is
    // served as a landing and its talking part wants the interview sound.
    std::optional<S> interview = std::nullopt;
    std::optional<MediaTime> override = std::nullopt;
};

std::shared_ptr<const RecipeStep> clip(const ClipArgs& a) {
    auto step = std::make_shared<RecipeClipStep>();
    step->clipType = a.type;
    step->source = {a.source};
    step->selectionStrategy = a.selection;
    step->maxNumber = a.max;
    step->videoCrossfade = a.crossfade;
    step->overridePreviousVideoCrossfade = a.override;
    step->soundStrategy = a.sound;
    step->interviewSound = a.interview;
    step->hasCreschendo = a.flags.find('C') != std::string_view::npos;
    step->hasSlowmo = a.flags.find('S') != std::string_view::npos;
    step->canSkipNonMatchingTypes = a.flags.find('K') != std::string_view::npos;
    step->consumesMatchingClips = a.flags.find('M') != std::string_view::npos;
    return step;
}

// Leaving the crossfade out passes no value to the step, which is not the same as the explicit
// zero that the highlight and insta recipes pass for their closing asset.
std::shared_ptr<const RecipeStep> downloaded(IdentityAsset asset, std::optional<MediaTime> crossfade = std::nullopt) {
    return std::make_shared<RecipeDownloadedStep>(asset, crossfade);
}

std::shared_ptr<const RecipeStep> highlightIntro(CameraType camera) {
    return std::make_shared<RecipeRapidIntroStep>(camera, 5, secs(1.65), secs(4), D());
}

// The same step as in highlightIntro, with smaller numbers and a zero where the highlight passes
// the default crossfade.
std::shared_ptr<const RecipeStep> instaIntro(CameraType camera) {
    return std::make_shared<RecipeRapidIntroStep>(camera, 4, secs(1.1), secs(2.25), MediaTime::zero());
}

// Offsets in seconds relative to the exit or the opening, negative for before it: around(-1.5,
// 3.5) is a 5 s range starting 1.5 s ahead of the event.
MediaTimeRange around(double from, double to) { return MediaTimeRange::secondsFromTo(from, to); }

using FP = FreefallPosition;
// These name a camera by its role instead of its type. The role is the primary flag that makePlan
// copies into each PerspectiveQueue, so the same combo recipe works whichever camera is primary.
const Candidate primary = Candidate::primaryPerspective();
const Candidate secondary = Candidate::secondaryPerspective();

// Both lengths count source seconds, before slowing, and are plain doubles because the freefall
// positions take doubles.
double shortSlowMo() { return RenderConstants::shortSlowMoSourceLength().toSeconds(); }
double wowSlowMo() { return RenderConstants::wowSlowMoSourceLength().toSeconds(); }

struct VIPArgs {
    CameraType camera;
    FP from;
    FP to;
    MediaTime crossfade;
    S sound;
    std::optional<SoundHint> hint;
    bool slow = false;
    bool creschendo = false;
    std::optional<MediaTime> override = std::nullopt;
};

// The slow flag only chooses the factor stored in the step. Whether the request wants slow motion
// at all is not known here; that travels separately, as the kitchen's honoursSlowMo.
std::shared_ptr<const RecipeStep> vip(const VIPArgs& a) {
    auto step = std::make_shared<RecipeVIPStep>();
    step->cameraType = a.camera;
    step->from = a.from;
    step->to = a.to;
    step->videoCrossfade = a.crossfade;
    step->overridePreviousVideoCrossfade = a.override;
    step->soundStrategy = a.sound;
    step->soundHint = a.hint;
    step->creschendo = a.creschendo;
    step->slowmoFactor = a.slow ? RenderConstants::slowMoFactor() : DurationScale::realtime();
    return step;
}

std::shared_ptr<const RecipeStep> mainFreefall(FP from, FP to, S sound) {
    auto step = std::make_shared<RecipeVIPMainFreefallStep>();
    step->name = "Flip Videog<->Handcam";
    step->fromPrimary = from;
    step->toPrimary = to;
    step->soundStrategy = sound;
    return step;
}

// The freefall of both cameras: the exit from the videographer, slowed, the handcam's view of it, the main
// freefall with cut-ins, and the canopy opening from the handcam.
std::vector<std::shared_ptr<const RecipeStep>> comboFreefallSteps(S videographerSound, S handcamSlowSound,
                                                             double handcamSlowEnd) {
    const auto z = MediaTime::zero();
    const auto v = CameraType::videographer;
    // The order matters, because the continuing positions pick up where the videographer's
    // freefall was last shown. The kitchen keeps that offset per camera, so the handcam's view of
    // the exit in between does not move it. Near the opening, the main freefall runs to 2 s before
    // it, the next step to 1 s before it, and the slowed step then asks for 3 s from there. That
    // slowed step overrides the previous crossfade with zero. The handcam takes over at its own
    // opening.
    return {vip({v, FP::startOfSelection(), FP::fromExit(0), z, videographerSound, SoundHint::preSlowmo}),
            vip({v, FP::fromExit(0), FP::duration(shortSlowMo()), D(), videographerSound, SoundHint::slowmo, true, true}),
            vip({CameraType::handcam, FP::fromExit(-1), FP::fromExit(handcamSlowEnd), D(), handcamSlowSound,
                 SoundHint::slowmo, true}),
            vip({v, FP::continuing(v), FP::duration(5), D(), videographerSound, SoundHint::postSlowmo}),
            mainFreefall(FP::continuing(v), FP::fromOpening(-2), videographerSound),
            vip({v, FP::continuing(v), FP::fromOpening(-1), D(), videographerSound, SoundHint::postSlowmo}),
            vip({v, FP::continuing(v), FP::duration(3), D(), videographerSound, SoundHint::postSlowmo, true, false, z}),
            vip({CameraType::handcam, FP::fromOpening(0), FP::fromOpening(15), V(), S::sourceWithLowMusic,
                 std::nullopt})};
}

// Flattens the parts in the order given, which is the order the steps run in. An empty part adds
// nothing.
std::vector<std::shared_ptr<const RecipeStep>> joined(std::vector<std::vector<std::shared_ptr<const RecipeStep>>> parts) {
    std::vector<std::shared_ptr<const RecipeStep>> out;
    for (auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

// The regular steps carry no K, so they act only when a regular run is at the front. With runs
// regular, freefall, landing, the second regular step finds the landing in front and does nothing,
// and the landing step still gets it. With K it could drop the landing to reach a later regular
// run. The style changes only sounds, and extraStoryClips only the limit of the first regular
// step, 12 instead of 8.
Recipe recipeBook::videographerFull(AudioMixStyle style, bool extraStoryClips) {
    const bool env = style == AudioMixStyle::environmental;
    const S story = env ? S::sourceWithLowMusic : S::justMusic;
    return {"Videographer Full",
            {downloaded(IdentityAsset::intro),
             clip({ClipType::introInterview, {videographer}, Sel::full(), 1, D(), S::justSource, "KM"}),
             clip({ClipType::regular, {videographer}, Sel::full(), extraStoryClips ? 12 : 8, D(), story, "M"}),
             clip({ClipType::freefall, {videographer}, Sel::full(), 1, V(),
                   env ? S::videographerFreefallPlusAmbient : S::videographerFreefall, "CSKM"}),
             clip({ClipType::regular, {videographer}, Sel::full(), 2, D(), story, "M"}),
             clip({ClipType::landing, {videographer}, Sel::full(), 1, D(), S::sourceWithLowMusic, "KM",
                   S::exitInterview}),
             clip({ClipType::exitInterview, {videographer}, Sel::full(), 1, D(), S::exitInterview, "KM"}),
             clip({ClipType::regular, {videographer}, Sel::full(), 2, D(), story, "M"}),
             downloaded(IdentityAsset::outro)}};
}

// Follows the videographer's full recipe with a canopy step added after the freefall and the
// handcam's opening crossfade. The landing step also passes that crossfade as the override for the
// previous shot's.
Recipe recipeBook::handcamFull(AudioMixStyle style, bool extraStoryClips) {
    const bool env = style == AudioMixStyle::environmental;
    const S story = env ? S::sourceWithLowMusic : S::justMusic;
    return {"Handcam Full",
            {downloaded(IdentityAsset::intro),
             clip({ClipType::introInterview, {handcam}, Sel::full(), 1, D(), S::justSource, "KM"}),
             clip({ClipType::regular, {handcam}, Sel::full(), extraStoryClips ? 12 : 8, D(), story, "M"}),
             clip({ClipType::freefall, {handcam}, Sel::full(), 1, H(),
                   env ? S::handcamFreefallPlusAmbient : S::handcamFreefall, "CSKM"}),
             clip({ClipType::canopy, {handcam}, Sel::full(), 2, H(), S::sourceWithLowMusic, "M"}),
             clip({ClipType::landing, {handcam}, Sel::full(), 1, D(), S::sourceWithLowMusic, "KM", S::exitInterview,
                   H()}),
             clip({ClipType::exitInterview, {handcam}, Sel::full(), 1, D(), S::exitInterview, "KM"}),
             clip({ClipType::regular, {handcam}, Sel::full(), 2, D(), story, "M"}),
             downloaded(IdentityAsset::outro)}};
}

Recipe recipeBook::videographerFreefall() {
    return {"Freefall",
            {downloaded(IdentityAsset::intro),
             clip({ClipType::freefall, {videographer}, Sel::freefall(), 1, F(), S::justMusic, "CSKM"}),
             downloaded(IdentityAsset::outro)}};
}

// The canopy step has no K, so it depends on the freefall step having consumed its run: with
// freefall, canopy in the queue, the canopy moves to the front just in time.
Recipe recipeBook::handcamFreefall() {
    return {"Freefall",
            {downloaded(IdentityAsset::intro),
             clip({ClipType::freefall, {handcam}, Sel::full(), 1, H(), S::handcamFreefall, "CSKM"}),
             clip({ClipType::canopy, {handcam}, Sel::full(), 2, H(), S::sourceWithLowMusic, "M"}),
             downloaded(IdentityAsset::outro)}};
}

// Three freefall steps cut the exit, a selfie and the opening from the same run, so only the last
// one carries M. If an earlier one consumed the run, the next would skip ahead to another freefall
// run, dropping what lies between, or find none. The crescendo and slow motion belong to the exit
// step alone.
Recipe recipeBook::videographerHighlight() {
    return {"Videographer Highlight",
            {highlightIntro(CameraType::videographer),
             clip({ClipType::introInterview, {videographer}, Sel::bestSelfie(secs(1.5)), 1, D(), S::justMusic, "KM"}),
             clip({ClipType::regular, {videographer}, Sel::bestSelfie(secs(1.5)), 6, D(), S::justMusic, "M"}),
             clip({ClipType::freefall, {videographer}, Sel::freefallExit(around(-1.5, 3.5)), 1, D(),
                   S::videographerFreefall, "CSK"}),
             clip({ClipType::freefall, {videographer}, Sel::freefallSelfie(secs(6)), 1, D(), S::justMusic, "K"}),
             clip({ClipType::freefall, {videographer}, Sel::freefallOpening(around(-2, 2)), 1, D(), S::justMusic,
                   "KM"}),
             clip({ClipType::landing, {videographer}, Sel::bestLandingSelfie(secs(2.5)), 1, D(), S::justMusic, "KM"}),
             downloaded(IdentityAsset::intro, MediaTime::zero())}};
}

Recipe recipeBook::handcamHighlight() {
    return {"Handcam Highlight",
            {highlightIntro(CameraType::handcam),
             clip({ClipType::introInterview, {handcam}, Sel::bestSelfie(secs(1.5)), 1, D(), S::justMusic, "KM"}),
             clip({ClipType::regular, {handcam}, Sel::bestSelfie(secs(1.5)), 6, D(), S::justMusic, "M"}),
             clip({ClipType::freefall, {handcam}, Sel::freefallExit(around(-1.5, 3.5)), 1, D(), S::justMusic, "CSK"}),
             clip({ClipType::freefall, {handcam}, Sel::freefallSelfie(secs(6)), 1, D(), S::justMusic, "K"}),
             clip({ClipType::freefall, {handcam}, Sel::freefallOpening(around(-2, 2)), 1, D(), S::justMusic, "KM"}),
             clip({ClipType::canopy, {handcam}, Sel::bestSelfie(secs(2.5)), 2, D(), S::justMusic, "M"}),
             clip({ClipType::landing, {handcam}, Sel::bestLandingSelfie(secs(2.5)), 1, D(), S::justMusic, "KM"}),
             downloaded(IdentityAsset::intro, MediaTime::zero())}};
}

// There is no interview step here, so the regular step needs K: with introInterview, regular,
// freefall in the queue it drops the interview and takes the regular run. As in the highlight, the
// freefall run is consumed only by the last of its three steps.
Recipe recipeBook::videographerInsta() {
    return {"Videographer Insta",
            {instaIntro(CameraType::videographer),
             clip({ClipType::regular, {videographer}, Sel::bestAverageSelfie(secs(1.1)), 4, D(), S::justMusic, "KM"}),
             clip({ClipType::freefall, {videographer}, Sel::freefallExit(around(-1, 2.5)), 1, D(),
                   S::videographerFreefall, "CSK"}),
             clip({ClipType::freefall, {videographer}, Sel::freefallSelfie(secs(2.5)), 1, D(), S::justMusic, "K"}),
             clip({ClipType::freefall, {videographer}, Sel::freefallOpening(around(-1.5, 1.5)), 1, D(), S::justMusic,
                   "KM"}),
             downloaded(IdentityAsset::introPortrait, MediaTime::zero())}};
}

Recipe recipeBook::handcamInsta() {
    return {"Handcam Insta",
            {instaIntro(CameraType::handcam),
             clip({ClipType::regular, {handcam}, Sel::bestAverageSelfie(secs(1.1)), 4, D(), S::justMusic, "KM"}),
             clip({ClipType::freefall, {handcam}, Sel::freefallExit(around(-1, 2.5)), 1, D(), S::justMusic, "CSK"}),
             clip({ClipType::freefall, {handcam}, Sel::freefallSelfie(secs(2.5)), 1, D(), S::justMusic, "K"}),
             clip({ClipType::freefall, {handcam}, Sel::freefallOpening(around(-2, 2)), 1, D(), S::justMusic, "KM"}),
             clip({ClipType::canopy, {handcam}, Sel::bestAverageSelfie(secs(2)), 2, D(), S::justMusic, "M"}),
             downloaded(IdentityAsset::introPortrait, MediaTime::zero())}};
}

// The shared freefall steps have no consume flag, so the two skip steps after them take the
// freefall runs off both queues. Without them the handcam's freefall would stay in front of its
// canopy run, and the canopy step, which has no K, would do nothing. Story clips come from the
// primary camera only, while the interviews may fall back to the secondary.
Recipe recipeBook::comboFull(AudioMixStyle style, bool extraStoryClips) {
    const bool env = style == AudioMixStyle::environmental;
    const S story = env ? S::sourceWithLowMusic : S::justMusic;
    return {"Combo Full",
            joined({{downloaded(IdentityAsset::intro),
                     clip({ClipType::introInterview, {primary, secondary}, Sel::full(), 1, D(), S::justSource, "KM"}),
                     clip({ClipType::regular, {primary}, Sel::full(), extraStoryClips ? 12 : 8, D(), story, "M"})},
                    comboFreefallSteps(env ? S::videographerFreefallPlusAmbient : S::videographerFreefall,
                                       env ? S::handcamFreefallPlusAmbient : S::handcamFreefall, wowSlowMo()),
                    {clip({ClipType::freefall, {videographer}, Sel::skip(), 1, D(), S::justMusic, "KM"}),
                     clip({ClipType::freefall, {handcam}, Sel::skip(), 1, D(), S::justMusic, "KM"}),
                     clip({ClipType::canopy, {handcam}, Sel::full(), 2, H(), S::sourceWithLowMusic, "M"}),
                     clip({ClipType::regular, {primary}, Sel::full(), 2, D(), story, "M"}),
                     clip({ClipType::landing, {videographer, handcam}, Sel::full(), 1, D(), S::sourceWithLowMusic, "KM",
                           S::exitInterview}),
                     clip({ClipType::exitInterview, {primary, secondary}, Sel::full(), 1, D(), S::exitInterview, "KM"}),
                     clip({ClipType::regular, {primary}, Sel::full(), 2, D(), story, "M"}),
                     downloaded(IdentityAsset::outro)}})};
}

// Both cameras use the videographer's freefall sound here, and the handcam's view of the exit ends
// after the short slow-motion length, where the full recipe uses the longer-named wow length.
Recipe recipeBook::comboFreefall() {
    return {"Combo Freefall",
            joined({{downloaded(IdentityAsset::intro)},
                    comboFreefallSteps(S::videographerFreefall, S::videographerFreefall, shortSlowMo()),
                    {clip({ClipType::freefall, {videographer}, Sel::skip(), 1, D(), S::justMusic, "KM"}),
                     clip({ClipType::freefall, {handcam}, Sel::skip(), 1, D(), S::justMusic, "KM"}),
                     clip({ClipType::canopy, {handcam}, Sel::full(), 2, H(), S::sourceWithLowMusic, "M"}),
                     downloaded(IdentityAsset::outro)}})};
}

// The exit is told by position, from both cameras, and the rest of the freefall by clip steps.
// Each camera's selfie step leaves its freefall run in the queue for that camera's opening step,
// which consumes it; the canopy step relies on that to find its run in front.
Recipe recipeBook::comboHighlight() {
    const auto v = CameraType::videographer;
    return {"Combo Highlight",
            {highlightIntro(v),
             clip({ClipType::introInterview, {primary, secondary}, Sel::bestSelfie(secs(1.5)), 1, D(), S::justMusic,
                   "KM"}),
             clip({ClipType::regular, {primary}, Sel::bestSelfie(secs(1.5)), 6, D(), S::justMusic, "M"}),
             vip({v, FP::fromExit(-1), FP::fromExit(0), MediaTime::zero(), S::videographerFreefall,
                  SoundHint::preSlowmo}),
             vip({v, FP::fromExit(0), FP::duration(shortSlowMo()), D(), S::videographerFreefall, SoundHint::slowmo,
                  true, true}),
             vip({CameraType::handcam, FP::fromExit(-1), FP::fromExit(shortSlowMo()), D(), S::videographerFreefall,
                  SoundHint::slowmo, true}),
             clip({ClipType::freefall, {videographer}, Sel::freefallSelfie(secs(5)), 1, D(), S::justMusic, "K"}),
             clip({ClipType::freefall, {handcam}, Sel::freefallSelfie(secs(5)), 1, D(), S::justMusic, "K"}),
             clip({ClipType::freefall, {videographer}, Sel::freefallOpening(around(-2, 2)), 1, D(), S::justMusic, "KM"}),
             clip({ClipType::freefall, {handcam}, Sel::freefallOpening(around(-2, 2)), 1, D(), S::justMusic, "KM"}),
             clip({ClipType::canopy, {handcam}, Sel::bestSelfie(secs(2.5)), 2, D(), S::justMusic, "M"}),
             clip({ClipType::landing, {videographer, handcam}, Sel::bestLandingSelfie(secs(2.5)), 1, D(), S::justMusic,
                   "KM"}),
             downloaded(IdentityAsset::intro, MediaTime::zero())}};
}

// The canopy step has K here, unlike in the other recipes, because the handcam's freefall run is
// used once, for the selfie, and not consumed. It is still at the front when the canopy step runs
// and has to be skipped.
Recipe recipeBook::comboInsta() {
    const auto v = CameraType::videographer;
    return {"Combo Insta",
            {instaIntro(v),
             clip({ClipType::regular, {primary}, Sel::bestAverageSelfie(secs(1.1)), 4, D(), S::justMusic, "KM"}),
             vip({v, FP::fromExit(-1), FP::fromExit(0), MediaTime::zero(), S::videographerFreefall,
                  SoundHint::preSlowmo}),
             vip({v, FP::fromExit(0), FP::duration(wowSlowMo()), D(), S::videographerFreefall, SoundHint::slowmo, true,
                  true}),
             clip({ClipType::freefall, {handcam}, Sel::freefallSelfie(secs(2.5)), 1, D(), S::justMusic, "K"}),
             clip({ClipType::freefall, {videographer}, Sel::freefallSelfie(secs(2.5)), 1, D(), S::justMusic, "K"}),
             clip({ClipType::freefall, {videographer}, Sel::freefallOpening(around(-1.5, 1.5)), 1, D(), S::justMusic,
                   "KM"}),
             clip({ClipType::canopy, {handcam}, Sel::bestAverageSelfie(secs(2)), 2, D(), S::justMusic, "KM"}),
             downloaded(IdentityAsset::introPortrait, MediaTime::zero())}};
}

std::optional<Recipe> RenderChef::recipe(const RenderType& renderType, AudioMixStyle style, bool extraStoryClips) {
    const bool v = renderType.source == RenderSource::videographer;
    const bool s = renderType.source == RenderSource::selfie;
    // A source that is neither the videographer nor the selfie camera gets the combo recipes. In
    // both switches a kind outside the listed cases ends in nullopt, which makePlan turns into an
    // empty recipe.
    if (!v && !s) {
        switch (renderType.kind) {
        case RenderKind::main: return recipeBook::comboFull(style, extraStoryClips);
        case RenderKind::freefall: return recipeBook::comboFreefall();
        case RenderKind::highlights: return recipeBook::comboHighlight();
        case RenderKind::insta: return recipeBook::comboInsta();
        }
        return std::nullopt;
    }
    switch (renderType.kind) {
    case RenderKind::main:
        return v ? recipeBook::videographerFull(style, extraStoryClips) : recipeBook::handcamFull(style, extraStoryClips);
    case RenderKind::freefall:
        return v ? recipeBook::videographerFreefall() : recipeBook::handcamFreefall();
    case RenderKind::highlights:
        return v ? recipeBook::videographerHighlight() : recipeBook::handcamHighlight();
    case RenderKind::insta:
        return v ? recipeBook::videographerInsta() : recipeBook::handcamInsta();
    }
    return std::nullopt;
}

// Used by both makePlan and typesLeftOut, so that the forecast and the real queues start from the
// same clips.
bool RenderChef::usable(ClipType t) {
    return t != ClipType::qrCode && t != ClipType::skip && t != ClipType::error && t != ClipType::undetermined;
}

// Lists each usable type of which the full recipe takes no run, once, in order of first
// appearance. The style and the extra clips passed here make no difference, as they change only
// sounds and a limit. Limits are not modelled: clips beyond a step's maximum are not reported.
std::vector<ClipType> RenderChef::typesLeftOut(CameraType camera, const std::vector<ClipType>& clipTypes) {
    const Recipe recipe = camera == CameraType::videographer
                              ? recipeBook::videographerFull(AudioMixStyle::mostlyMusic, false)
                              : recipeBook::handcamFull(AudioMixStyle::mostlyMusic, false);
    // The queue's runs by type alone, walked as the clip steps walk them (RecipeClipStep::run).
    std::vector<ClipType> runs;
    // Unusable clips are passed over before the comparison, so regular, qrCode, regular makes one
    // run, just as makePlan filters before it groups. A landing and a landing-and-interview stay
    // separate runs.
    for (const auto t : clipTypes)
        if (usable(t) && (runs.empty() || runs.back() != t))
            runs.push_back(t);
    std::vector<ClipType> taken;
    for (const auto& step : recipe.steps) {
        // Downloaded steps take nothing from the queue, so the walk ignores them.
        const auto* clipStep = dynamic_cast<const RecipeClipStep*>(step.get());
        if (!clipStep || runs.empty())
            continue;
        const ClipType wanted = clipStep->clipType;
        const auto serves = [wanted](ClipType t) { return clipMatches(t, wanted); };
        if (!serves(runs.front()) &&
            !(clipStep->canSkipNonMatchingTypes && std::any_of(runs.begin(), runs.end(), serves)))
            continue;
        // The check above made sure that some run serves, so this stops before the list is empty.
        // The runs passed over are gone for later steps too.
        while (!serves(runs.front()))
            runs.erase(runs.begin());
        // Records the run's own type, not the wanted one: a landing-and-interview run taken by the
        // landing step does not count as a landing.
        taken.push_back(runs.front());
        if (clipStep->consumesMatchingClips)
            runs.erase(runs.begin());
    }
    std::vector<ClipType> left;
    // For a videographer with regular, canopy, landing, the regular run is taken, the landing step
    // skips the canopy, and the result is canopy. The comparison is by type, so a skipped run goes
    // unreported when another run of its type was taken.
    for (const auto t : clipTypes)
        if (usable(t) && std::find(taken.begin(), taken.end(), t) == taken.end() &&
            std::find(left.begin(), left.end(), t) == left.end())
            left.push_back(t);
    return left;
}

QCoro::Task<RenderPlan> RenderPlanner::makePlan(Perspectives sources, std::shared_ptr<MusicSourcePicker> music,
                                                std::shared_ptr<DropzoneDisplayDetails> dropzoneDisplayDetails,
                                                PlanRequest request, AudioGroupMaker audioGroups,
                                                std::shared_ptr<FlipFinder> flipFinder) {
    auto recipe = RenderChef::recipe(request.renderType, request.audioMixStyle, request.extraStoryClips);
    // An unknown kind still yields a plan: the empty recipe adds no shots, and the caller gets a
    // result instead of an exception.
    if (!recipe) {
        VLM_LOGE("No recipe for render type " + request.renderType.id());
        recipe = Recipe{request.renderType.id(), {}};
    }
    std::vector<PerspectiveQueue> queues;
    for (const auto& perspective : sources.perspectives()) {
        ClipishList usable;
        for (const auto& c : perspective.clips)
            if (RenderChef::usable(c->type()))
                usable.push_back(c);
        // A camera without usable clips still gets its queue, so the steps must cope with an empty
        // one. Filtering comes first, so that an unusable clip does not split a run in two.
        queues.emplace_back(perspective.camera, perspective.primary, ClipishSorter::arrayOfArraysByType(usable));
    }
    const RenderKind kind = request.renderType.kind;
    // The three flags in a row are slow motion, listening to the customer and portrait; swapping
    // them would still compile. Only main plans honour the second and only insta plans are
    // portrait. The recipe is moved out and must not be read after this.
    Kitchen kitchen(std::move(*recipe), request.honoursSlowMo, kind == RenderKind::main, kind == RenderKind::insta,
                    sources.downloadClipProvider(), std::move(queues));
    // Both have to be set before cook. An empty group maker means random audio groups, and without
    // a flip finder the freefall has no flip.
    kitchen.audioGroupMaker = std::move(audioGroups);
    kitchen.flipFinder = std::move(flipFinder);
    auto task = kitchen.cook(request.renderType, std::move(music), std::move(dropzoneDisplayDetails));
    // The kitchen lives in this coroutine's frame and the cook works on it, so the task is awaited
    // here. Handing the task itself to the caller would let it outlive its kitchen.
    co_return co_await task;
}

} // namespace vlm
