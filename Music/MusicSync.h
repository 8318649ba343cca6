// The parts of a catalogue sync that only touch the music folder: which catalogue variants count, and the
// marking and later deletion of local variants that left the catalogue.
#pragma once

#include "Music/MusicStore.h"
#include "VLMAPI/JsonCoding.h"

#include <chrono>
#include <vector>

namespace vlm::musicSync {

// A local variant absent from the catalogue this long is deleted (30 days).
inline constexpr std::chrono::seconds kMissingGrace{2'592'000};

// The catalogue's variants with both a checksum and a download address, in catalogue order.
std::vector<MusicVariant> downloadable(const std::vector<MusicVariant>& catalogue);

// Marks each stored variant that is not in `downloadable` as missing since `now`, deletes those marked at least
// the grace period ago, and deletes silently those whose sidecar is unusable. Variants in the catalogue and
// audio files without a sidecar are left alone.
void reconcileDeletions(const MusicStore& store, const std::vector<MusicVariant>& downloadable, Date now);

} // namespace vlm::musicSync
