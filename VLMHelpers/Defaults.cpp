/*
 * Translates two setting enumerations to and from their stored text and carries the old delete
 * switch over to the delete mode.
 */
#include "VLMHelpers/Defaults.h"

namespace vlm {

std::string RawText<DriveDeleteMode>::raw(DriveDeleteMode mode) {
    switch (mode) {
    case DriveDeleteMode::none:
        return "none";
    case DriveDeleteMode::trim:
        return "trim";
    case DriveDeleteMode::delete_:
        return "delete";
    }
    return "none";
}

std::optional<DriveDeleteMode> RawText<DriveDeleteMode>::parse(const std::string& text) {
    if (text == "none")
        return DriveDeleteMode::none;
    if (text == "trim")
        return DriveDeleteMode::trim;
    if (text == "delete")
        return DriveDeleteMode::delete_;
    // Matching is exact, including case; for other text the key falls back to its default.
    return std::nullopt;
}

std::string RawText<ShortFreefallLevel>::raw(ShortFreefallLevel level) {
    return level == ShortFreefallLevel::lower ? "lower" : "regular";
}

std::optional<ShortFreefallLevel> RawText<ShortFreefallLevel>::parse(const std::string& text) {
    if (text == "regular")
        return ShortFreefallLevel::regular;
    if (text == "lower")
        return ShortFreefallLevel::lower;
    return std::nullopt;
}

void Defaults::migrateDeleteAfterImport() {
    if (!deleteAfterImport.read())
        return;
    // The mode is written before the switch is cleared, so a stop between the two leaves the
    // switch on and the next run repeats the step.
    deleteModeAfterImport.write(DriveDeleteMode::delete_);
    deleteAfterImport.write(false);
}

} // namespace vlm
