/*
 * Gives each error case its sentence through a switch without a default, so compilers that warn
 * about unhandled enumerators point here when a case is added.
 */
#include "Platform/Media/MediaError.h"

namespace vlm {

std::string MediaError::describe(Case kind) {
    switch (kind) {
    case Case::fileNotFound:
        return "The media file could not be found.";
    case Case::cannotOpen:
        return "The file could not be opened as media.";
    case Case::damaged:
        return "The media file is damaged or incomplete.";
    case Case::noSuchTrack:
        return "The media file has no such track.";
    case Case::decoderMissing:
        return "The media format is not supported.";
    case Case::decodeFailed:
        return "The media could not be decoded.";
    case Case::timeOutOfRange:
        return "The requested time lies outside the media.";
    case Case::cancelled:
        return "Reading the media was cancelled.";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Unknown media error.";
}

} // namespace vlm
