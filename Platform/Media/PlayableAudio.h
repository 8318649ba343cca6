// Whether a file is a piece of music the renderer can play: the music library counts a track only when it is, and
// the render service refuses a plan whose music is not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vlm {

// What a look at a track reads at most: its header is far smaller, whatever the file's size.
inline constexpr std::int64_t playableAudioProbeBytes = 16 << 20;

// Why the file cannot be played, as a sentence; none when it opens as media (a regular file, not cut short) with a
// sound track of a codec that can be decoded and a length, found within playableAudioProbeBytes read.
std::optional<std::string> unplayableAudio(const std::filesystem::path& path);

} // namespace vlm
