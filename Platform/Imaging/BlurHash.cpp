/*
 * Turns a small RGBA image into a short base-83 text by projecting its linear-light colours onto
 * cosine waves. blurHash checks its input, fetches the cosine table for that size and those
 * component counts from the shared BasisCache, averages pixel times cosine into factors, and
 * quantises them into digits: counts, largest factor, mean colour, then two digits per remaining
 * factor. The table is laid out in the order the summing loops read it, so both must change
 * together.
 */
#include "Platform/Imaging/BlurHash.h"

#include "Platform/Imaging/ImageScaling.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vlm {

namespace {

constexpr float pi = 3.1415925f; // one float step below the float nearest to pi, as the stored hashes were made
constexpr std::string_view alphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#$%*+,-.:;=?@[]^_{|}~";

// Writes exactly length digits, most significant first and zero-padded; a value of 83 to that
// power or more loses its top digits. Value 100 in two digits is 1 and 17, written "1H".
void appendBase83(std::string& out, int value, int length) {
    for (int i = 1; i <= length; ++i) {
        int divisor = 1;
        for (int k = 0; k < length - i; ++k)
            divisor *= 83;
        out.push_back(alphabet[static_cast<size_t>((value / divisor) % 83)]);
    }
}

const std::array<float, 256>& linearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const float v = static_cast<float>(b) / 255.0f;
            t[static_cast<size_t>(b)] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

int sRGBByte(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    const float s = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
    return static_cast<int>(s * 255.0f + 0.5f);
}

float signedSqrt(float v) { return std::copysign(std::sqrt(std::fabs(v)), v); }

} // namespace

BasisCache& BasisCache::shared() {
    static BasisCache cache;
    return cache;
}

// The returned reference is used after the lock is released, which works because no method erases
// an entry.
const BasisCache::Table& BasisCache::table(const CacheKey& key) {
    std::lock_guard lock(m_lock);
    auto found = m_cache.find(key);
    if (found != m_cache.end())
        return found->second;
    Table t;
    t.reserve(static_cast<size_t>(key.width) * key.height * key.componentsX * key.componentsY);
    for (int j = 0; j < key.componentsY; ++j)
        for (int i = 0; i < key.componentsX; ++i) {
            // The constant component is the plain mean, so it alone is not doubled.
            const float n = (i == 0 && j == 0) ? 1.0f : 2.0f;
            // The order of these float operations affects the last bit, and through rounding
            // possibly a digit of the hash.
            for (int y = 0; y < key.height; ++y)
                for (int x = 0; x < key.width; ++x)
                    t.push_back((std::cos(static_cast<float>(x) * (static_cast<float>(i) * pi) /
                                          static_cast<float>(key.width)) *
                                 n) *
                                std::cos(static_cast<float>(y) * (static_cast<float>(j) * pi) /
                                         static_cast<float>(key.height)));
        }
    return m_cache.emplace(key, std::move(t)).first->second;
}

size_t BasisCache::size() const {
    std::lock_guard lock(m_lock);
    return m_cache.size();
}

std::optional<std::string> blurHash(const Image& rgba, int cx, int cy) {
    if (cx < 1 || cx > 9 || cy < 1 || cy > 9 || rgba.isNull() || rgba.mat().type() != CV_8UC4)
        return std::nullopt;
    const int w = rgba.width(), h = rgba.height();
    if (w <= 0 || h <= 0 || std::max(w, h) > 32)
        return std::nullopt;
    const BasisCache::Table& basis = BasisCache::shared().table({w, h, cx, cy});
    const auto& linear = linearTable();
    const cv::Mat& m = rgba.mat();
    const float scale = 1.0f / static_cast<float>(w * h);

    std::vector<std::array<float, 3>> factors;
    factors.reserve(static_cast<size_t>(cx * cy));
    size_t b = 0;
    for (int j = 0; j < cy; ++j)
        for (int i = 0; i < cx; ++i) {
            float r = 0, g = 0, bl = 0;
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = m.ptr<uint8_t>(y);
                for (int x = 0; x < w; ++x, ++b) {
                    const float basisValue = basis[b];
                    r += basisValue * linear[row[x * 4]];
                    g += basisValue * linear[row[x * 4 + 1]];
                    bl += basisValue * linear[row[x * 4 + 2]];
                }
            }
            factors.push_back({r * scale, g * scale, bl * scale});
        }

    std::string hash;
    appendBase83(hash, (cx - 1) + (cy - 1) * 9, 1);
    float maximum = 1;
    if (factors.size() > 1) {
        float actual = 0;
        for (size_t k = 1; k < factors.size(); ++k)
            for (float v : factors[k])
                actual = std::max(actual, std::fabs(v));
        // A largest factor of 0.2 gives floor(32.7) = 32 and a maximum of 33/166, about 0.199. The
        // maximum is at least 1/166, so a flat image causes no division by zero below.
        const int q = std::clamp(static_cast<int>(std::floor(actual * 166.0f - 0.5f)), 0, 82);
        maximum = static_cast<float>(q + 1) / 166.0f;
        appendBase83(hash, q, 1);
    } else {
        // With one component the digit is still written, so the mean colour stays at the same
        // position.
        appendBase83(hash, 0, 1);
    }
    const auto& dc = factors[0];
    // Three bytes make at most 16777215, below 83 to the fourth power, so four digits hold them.
    appendBase83(hash, (sRGBByte(dc[0]) << 16) + (sRGBByte(dc[1]) << 8) + sRGBByte(dc[2]), 4);
    for (size_t k = 1; k < factors.size(); ++k) {
        int value = 0;
        for (float v : factors[k]) {
            // Zero lands on the middle step, 9. Three of those give 9*361 + 9*19 + 9 = 3429,
            // written "fQ"; the largest value, 6858, still fits two digits.
            const int q = std::clamp(static_cast<int>(std::floor(signedSqrt(v / maximum) * 9.0f + 9.5f)), 0, 18);
            value = value * 19 + q;
        }
        appendBase83(hash, value, 2);
    }
    return hash;
}

std::optional<std::string> blurHashOfAnySize(const Image& image, int cx, int cy) {
    if (image.isNull())
        return std::nullopt;
    const int longest = std::max(image.width(), image.height());
    if (longest <= 32)
        return blurHash(image, cx, cy);
    // An image of 4000 by 3000 gets the factor 0.008.
    const auto small = lanczosScaled(image, 32.0 / longest);
    return small ? blurHash(*small, cx, cy) : std::nullopt;
}

} // namespace vlm
