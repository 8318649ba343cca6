/*
 * Turns a problem's case and payload into its user text, severity, sort rank and hash. The
 * factories in the header pair a case with its payload, and message relies on that pairing:
 * std::get throws std::bad_variant_access when the variant holds another type. The switches over
 * Case have no default, so compiler switch warnings can point out a new case that one of them
 * lacks. The return after each switch covers values outside the enum.
 */
#include "Velmora/Models/Project/ProjectError.h"

#include "TYHelpers/LogFatalError.h"
#include "TYHelpers/ShownText.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"

#include <functional>

namespace vlm {

// message appends this text to its own prefix, so selfie reads "Product: Expected Selfie video".
std::string productPart::name(ProductPart p) {
    switch (p) {
    case ProductPart::eitherVideo: return "Video clips";
    case ProductPart::selfie: return "Selfie video";
    case ProductPart::videographer: return "Videographer video";
    case ProductPart::vip: return "Combo videos";
    case ProductPart::manualStills: return "Manual stills";
    }
    return {};
}

// Builds a problem with an empty payload. outOfOrder passes although it also has a factory with a
// string, since message copes without one. freefallReadFromPicture is refused even though it can
// exist without a clip; that form comes from its factory without arguments.
ProjectError ProjectError::plain(Case c) {
    if (c == Case::interestPointNotPositioned || c == Case::missingClipType || c == Case::missingProductPart ||
        c == Case::noMusic || c == Case::freefallReadFromPicture || c == Case::clipMissingAtPlan ||
        c == Case::clipFileReplaced || c == Case::renderFailed || c == Case::stepFailed)
        logFatalError("ProjectError case needs its payload");
    return {c, std::monostate{}};
}

std::string ProjectError::message() const {
    switch (m_case) {
    case Case::interestPointNotPositioned: {
        switch (std::get<InterestType>(m_payload)) {
        case InterestType::exit: return "Unable to position Exit";
        case InterestType::opening: return "Unable to position Opening";
        case InterestType::landing: return "Unable to position Landing";
        }
        return {};
    }
    case Case::missingClipType: {
        const ClipType type = std::get<ClipType>(m_payload);
        // Only a missing freefall gets the hint about the camera type; the other clip types get
        // the bare sentence.
        if (type == ClipType::freefall)
            return "Unable to detect " + clipType::displayName(type) + " - Check the Camera Type.";
        return "Unable to detect " + clipType::displayName(type);
    }
    case Case::missingProductPart: return "Product: Expected " + productPart::name(std::get<ProductPart>(m_payload));
    case Case::noBooking: return "Unable to find Booking";
    case Case::noClips: return "No clips in project";
    case Case::shortFreefall: return "Short Freefall. Check exit and opening";
    case Case::editTooLong: return "Edit is too long";
    case Case::notEnoughPaddingForCrossfade: return "More padding before landing would allow a better crossfade.";
    case Case::lowFPS: return "Camera is on low FPS setting. Please increase to 50FPS or higher.";
    case Case::notGoPro: return "Non-GoPro detected. Please take extra care manually checking exit/opening/landing";
    case Case::notFullFrame: return "Film full frame (4:3 or 7:8) for better Insta & Photos";
    case Case::outOfOrder: {
        // Read with get_if because the payload may be missing (built by plain) or an empty string;
        // both give the short sentence. With "Landing" the text ends in "the main video will have
        // no Landing".
        const auto* leftOut = std::get_if<std::string>(&m_payload);
        if (!leftOut || leftOut->empty())
            return "Clips are not in expected order";
        return "Clips are not in expected order: the main video will have no " + *leftOut;
    }
    case Case::combinedLandingAndInterview: return "Single clip for landing & interview";
    case Case::overlyLongIntroInterview: return "Long Interview - Check selection";
    case Case::duplicateCameraTypes: return "Both sources have the same Camera Type. Please correct one of them.";
    // The caller's text is appended unchanged here and in the two failure cases below, so it must
    // read as the end of the sentence.
    case Case::noMusic: return "Renders will have no music: " + std::get<std::string>(m_payload);
    case Case::renderFailed: return "Render failed: " + std::get<std::string>(m_payload);
    case Case::stepFailed: return "Processing failed: " + std::get<std::string>(m_payload);
    case Case::freefallReadFromPicture: {
        // Shared ending of both forms below. It starts with a space because it follows "set its
        // type" directly.
        const std::string bringBack = " to Freefall and Re-Generate to bring back the Freefall, Highlights and Insta movies.";
        // With a clip, the text names its file and the type it was given; without one, the general
        // advice below is used.
        if (const auto* clip = std::get_if<MisreadClip>(&m_payload))
            return "Unable to detect Freefall: " + text::shownText(clip->fileName, "Clip file name") + " was typed " +
                   clipType::displayName(clip->type) + " from its picture alone. If it is the freefall, set its type" +
                   bringBack;
        return "Unable to detect Freefall: clips were typed from their picture alone. If one of them is the freefall, "
               "set its type" + bringBack;
    }
    case Case::clipMissingAtPlan:
        return text::shownText(std::get<std::string>(m_payload), "Clip file name") +
               " was missing when the movies were made. Put its file back: the movies are made again with it.";
    case Case::clipFileReplaced:
        return text::shownText(std::get<std::string>(m_payload), "Clip file name") + " was replaced by another file";
    }
    return {};
}

// Severity is separate from the groups that decide a project's list state. stepFailed,
// clipMissingAtPlan and clipFileReplaced are errors here, yet needsCheck counts them toward
// hasWarnings, so a change here does not move a project in the list.
ProjectError::Severity ProjectError::severity() const {
    switch (m_case) {
    case Case::interestPointNotPositioned:
    case Case::missingClipType:
    case Case::freefallReadFromPicture:
    case Case::clipMissingAtPlan:
    case Case::clipFileReplaced:
    case Case::noClips:
    case Case::stepFailed:
    case Case::editTooLong:
    case Case::outOfOrder:
    case Case::duplicateCameraTypes: return Severity::error;
    case Case::missingProductPart:
    case Case::noBooking:
    case Case::shortFreefall:
    case Case::overlyLongIntroInterview:
    case Case::noMusic:
    case Case::renderFailed: return Severity::warning;
    case Case::notEnoughPaddingForCrossfade:
    case Case::lowFPS:
    case Case::notGoPro:
    case Case::notFullFrame:
    case Case::combinedLandingAndInterview: return Severity::notice;
    }
    return Severity::error;
}

// The comparison operators use this number alone, so in ascending order editTooLong (0) comes
// first and notFullFrame (90) last. Cases sharing a rank, such as the two at 28, are neither less
// nor greater than each other though == tells them apart. A std::set ordered by < would therefore
// keep just one of them.
int ProjectError::sortRank() const {
    switch (m_case) {
    case Case::interestPointNotPositioned: return 40;
    case Case::missingClipType:
    case Case::freefallReadFromPicture: return 30;
    case Case::missingProductPart: return 45;
    case Case::noBooking: return 20;
    case Case::noClips: return 10;
    case Case::shortFreefall: return 50;
    case Case::editTooLong: return 0;
    case Case::notEnoughPaddingForCrossfade: return 58;
    case Case::lowFPS: return 60;
    case Case::notGoPro: return 70;
    case Case::notFullFrame: return 90;
    case Case::outOfOrder: return 35;
    case Case::combinedLandingAndInterview: return 80;
    case Case::overlyLongIntroInterview: return 53;
    case Case::duplicateCameraTypes: return 25;
    case Case::noMusic: return 15;
    case Case::clipMissingAtPlan:
    case Case::clipFileReplaced: return 28;
    case Case::renderFailed: return 5;
    case Case::stepFailed: return 3;
    }
    return 0;
}

// Must agree with ==: it mixes the case and the payload, the same two members that == compares, so
// equal problems hash alike. A new payload type needs a branch here, or its values all hash like
// an empty payload.
std::size_t ProjectError::hash() const {
    std::size_t payload = 0;
    // The added 1 keeps an enum's first value apart from no payload: eitherVideo is 0 and gives 1,
    // while an empty payload stays 0.
    if (const auto* i = std::get_if<InterestType>(&m_payload))
        payload = std::size_t(*i) + 1;
    else if (const auto* c = std::get_if<ClipType>(&m_payload))
        payload = std::size_t(*c) + 1;
    else if (const auto* p = std::get_if<ProductPart>(&m_payload))
        payload = std::size_t(*p) + 1;
    else if (const auto* t = std::get_if<std::string>(&m_payload))
        payload = std::hash<std::string>()(*t);
    else if (const auto* m = std::get_if<MisreadClip>(&m_payload))
        payload = std::hash<std::string>()(m->fileName) * 31 + std::size_t(m->type);
    return std::hash<int>()(int(m_case)) * 31 + payload;
}

} // namespace vlm
