/*
 * Checks how many pictures summarizeHeif counts in a HEIF file and when isDynamicHeic calls it
 * dynamic. The helpers assemble files in memory from the inside out: fields into bodies, bodies
 * into boxes, and item and reference boxes into a meta box behind an ftyp box. No pixel data is
 * written, as the counting needs only the item list and the references.
 */
#include "Platform/Imaging/HeifContainer.h"
#include "Platform/Imaging/ImageFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlm;

namespace {
using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, highest byte first as ISO boxes store them: 0x1234 with n = 2
// gives 0x12, 0x34.
void put(Bytes& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void put(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
}
Bytes box(const std::string& type, const Bytes& body) {
    Bytes b;
    // The size field counts its own 4 bytes and the 4 of the type, so an empty body gives 8.
    put(b, body.size() + 8, 4);
    put(b, type);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes infe(std::uint16_t id, const std::string& type, bool hidden = false) {
    Bytes body;
    // Version 2 of the item entry has a 16-bit id and a four-character type; the lowest flag bit
    // marks the item as hidden.
    put(body, 2, 1);
    put(body, hidden ? 1 : 0, 3);
    put(body, id, 2);
    put(body, 0, 2);
    put(body, type);
    // The item name is an empty, zero-terminated string. The explicit length is needed, since a
    // std::string made from "\0" alone would hold no byte.
    put(body, std::string("\0", 1));
    return box("infe", body);
}
Bytes ref(const std::string& type, std::uint16_t from, std::vector<std::uint16_t> to) {
    Bytes body;
    put(body, from, 2);
    put(body, to.size(), 2);
    for (auto t : to)
        put(body, t, 2);
    return box(type, body);
}
// A HEIF file with the given items and references; no media data is needed to count images.
Bytes heif(const std::string& brand, std::vector<Bytes> items, std::vector<Bytes> refs = {}) {
    Bytes ftyp;
    put(ftyp, brand);
    put(ftyp, 0, 4);
    put(ftyp, "mif1");
    // Four zero bytes are version 0 and flags 0, which makes the entry count that follows 16 bits
    // wide.
    Bytes iinf = {0, 0, 0, 0};
    put(iinf, items.size(), 2);
    for (const auto& i : items)
        iinf.insert(iinf.end(), i.begin(), i.end());
    Bytes iref = {0, 0, 0, 0};
    for (const auto& r : refs)
        iref.insert(iref.end(), r.begin(), r.end());
    Bytes meta = {0, 0, 0, 0};
    const Bytes inner = concat({box("iinf", iinf), box("iref", iref)});
    meta.insert(meta.end(), inner.begin(), inner.end());
    return concat({box("ftyp", ftyp), box("meta", meta)});
}
} // namespace

TEST(HeifContainer, CountsOwnImagesOnly) {
    struct Case { const char* name; Bytes file; int images; bool dynamic; };
    // Thumbnails, grid tiles, hidden items and Exif data do not count as pictures of their own.
    // The AVIF row has two pictures but is not dynamic, so the count alone does not decide.
    const Case cases[] = {
        {"one image", heif("heic", {infe(1, "hvc1")}), 1, false},
        {"one image with thumbnail", heif("heic", {infe(1, "hvc1"), infe(2, "hvc1")}, {ref("thmb", 2, {1})}), 1, false},
        {"grid of tiles", heif("heic", {infe(1, "grid"), infe(2, "hvc1"), infe(3, "hvc1")}, {ref("dimg", 1, {2, 3})}), 1, false},
        {"several images", heif("heic", {infe(1, "hvc1"), infe(2, "hvc1"), infe(3, "Exif")}), 2, true},
        {"hidden image", heif("heic", {infe(1, "hvc1"), infe(2, "hvc1", true)}), 1, false},
        {"avif with several", heif("avif", {infe(1, "av01"), infe(2, "av01")}), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto summary = summarizeHeif(c.file);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->imageCount, c.images);
        EXPECT_EQ(isDynamicHeic(c.file), c.dynamic);
    }
}

TEST(HeifContainer, DamagedOrOtherFilesAreNotDynamic) {
    Bytes cut = heif("heic", {infe(1, "hvc1"), infe(2, "hvc1")});
    // Whole, this file would be dynamic. Losing 7 bytes cuts into the last box, so the declared
    // sizes run past the end.
    cut.resize(cut.size() - 7);
    EXPECT_FALSE(isDynamicHeic(cut));
    EXPECT_FALSE(isDynamicHeic(Bytes{}));
    EXPECT_FALSE(isDynamicHeic(ImageFile::encode(Image(8, 8), ImageCodec::jpeg, 0.8)));
    EXPECT_FALSE(summarizeHeif(Bytes{0, 0, 0, 8, 'f', 't', 'y', 'p'}));
}
