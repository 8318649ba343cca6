// BlurHash strings (base-83 text of a few cosine components of the linear-light image) of small RGBA images,
// the short stand-in that goes beside every photo. The cosine tables are kept per image size and component count
// for the life of the process. Any thread.
#pragma once

#include "Platform/Imaging/Image.h"

#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vlm {

// The hash of an 8-bit RGBA image with componentsX across and componentsY down (1 to 9 each); absent when a
// count is outside that, the image is empty or not RGBA, or its longer side is over 32 pixels (larger images
// are refused, not shrunk). 32-bit float arithmetic throughout.
std::optional<std::string> blurHash(const Image& rgba, int componentsX, int componentsY);

// The same after shrinking to at most 32 pixels on the longer side (Lanczos; never enlarges).
std::optional<std::string> blurHashOfAnySize(const Image& image, int componentsX, int componentsY);

// The process-wide cosine tables: for each component (j outer, i inner), each row and column, one float.
class BasisCache {
public:
    struct CacheKey {
        int width, height, componentsX, componentsY;
        friend auto operator<=>(const CacheKey&, const CacheKey&) = default;
    };
    using Table = std::vector<float>;

    static BasisCache& shared();
    // The table for the key, computed under the lock on first use.
    const Table& table(const CacheKey& key);
    size_t size() const;

private:
    mutable std::mutex m_lock;
    std::map<CacheKey, Table> m_cache; // never shrinks; entries are never moved (map nodes)
};

} // namespace vlm
