// The names under which the application reaches its two services; each maps to the executable of the same name
// (lower case) beside velmora.
#pragma once

namespace vlm::bundle {
inline constexpr const char* renderIdentifier = "com.TessalySoftware.Velmora.Corrabin";
inline constexpr const char* visionIdentifier = "com.TessalySoftware.Velmora.Mirelet";
} // namespace vlm::bundle
