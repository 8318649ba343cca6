/*
 * Walks the nested boxes of a HEIF file to find its major brand and count its stand-alone images.
 * boxes splits a byte range into typed views, and Reader picks big-endian numbers out of each one.
 * summarizeHeif goes from the top level into meta, gathers item types and hidden flags from iinf
 * and relations from iref, and counts only at the end, so the order of those two boxes does not
 * matter. isDynamicHeic builds on that count and the brand.
 */
#include "Platform/Imaging/HeifContainer.h"

#include <map>
#include <set>
#include <vector>

namespace vlm {

namespace {

using Bytes = std::span<const std::uint8_t>;

// A bounds-checked big-endian reader; every read past the end marks the reader as failed.
class Reader {
public:
    explicit Reader(Bytes b) : m_b(b) {}
    bool ok() const { return m_ok; }
    // Reports nothing left after a failure, so later non-empty reads, skips and takes fail too and
    // callers can check ok() once after several steps.
    std::size_t left() const { return m_ok ? m_b.size() - m_pos : 0; }
    // Holds at most 8 bytes; a failed read gives 0, which is only distinguishable from a real zero
    // through ok().
    std::uint64_t read(int bytes) {
        if (!m_ok || left() < std::size_t(bytes)) {
            m_ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | m_b[m_pos++];
        return v;
    }
    std::string fourcc() {
        const auto v = read(4);
        return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    }
    void skip(std::size_t n) {
        if (left() < n)
            m_ok = false;
        else
            m_pos += n;
    }
    Bytes take(std::size_t n) {
        if (left() < n) {
            m_ok = false;
            return {};
        }
        const Bytes out = m_b.subspan(m_pos, n);
        m_pos += n;
        return out;
    }

private:
    Bytes m_b;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

// The body is a view into the caller's bytes and must not outlive them.
struct Box {
    std::string type;
    Bytes body;
};

// Stops at the first malformed box and returns those before it. A box's size includes its header,
// so size 24 with the short header leaves a 16-byte body.
std::vector<Box> boxes(Bytes b) {
    std::vector<Box> out;
    Reader r(b);
    while (r.left() >= 8) {
        std::uint64_t size = r.read(4);
        const std::string type = r.fourcc();
        std::uint64_t header = 8;
        // Size 1 means that the real size follows as 64 bits, making the header 16 bytes long.
        if (size == 1) {
            size = r.read(8);
            header = 16;
        } else if (size == 0) {
            // Size 0 means that the box runs to the end of its container.
            size = header + r.left();
        }
        // Testing size against header first keeps the subtraction from wrapping around.
        if (!r.ok() || size < header || size - header > r.left())
            break;
        out.push_back({type, r.take(std::size_t(size - header))});
    }
    return out;
}

bool isImageType(const std::string& t) {
    return t == "hvc1" || t == "grid" || t == "iden" || t == "iovl" || t == "av01" || t == "jpeg";
}

} // namespace

std::optional<HeifSummary> summarizeHeif(Bytes bytes) {
    HeifSummary summary;
    std::optional<Bytes> meta;
    for (const auto& box : boxes(bytes)) {
        if (box.type == "ftyp" && box.body.size() >= 4)
            summary.majorBrand = std::string(reinterpret_cast<const char*>(box.body.data()), 4);
        else if (box.type == "meta" && box.body.size() >= 4)
            meta = box.body.subspan(4); // full box: version and flags first
    }
    if (summary.majorBrand.empty() || !meta)
        return std::nullopt;

    std::map<std::uint32_t, std::string> itemTypes;
    std::set<std::uint32_t> hidden, notOwnImage;
    bool haveList = false;
    for (const auto& box : boxes(*meta)) {
        if (box.type == "iinf") {
            Reader r(box.body);
            const auto version = r.read(1);
            r.skip(3);
            r.read(version == 0 ? 2 : 4); // entry count; the boxes themselves tell
            if (!r.ok())
                return std::nullopt;
            haveList = true;
            // Skips version, flags and the count: 4 + 2 or 4 + 4 bytes. The check of r above
            // guarantees that the body is that long.
            for (const auto& entry : boxes(box.body.subspan(version == 0 ? 6 : 8))) {
                if (entry.type != "infe")
                    continue;
                Reader e(entry.body);
                const auto v = e.read(1);
                const auto flags = e.read(3);
                if (v < 2)
                    continue; // older entries carry no item type
                const auto id = std::uint32_t(e.read(v == 2 ? 2 : 4));
                e.read(2); // protection index
                const std::string type = e.fourcc();
                if (!e.ok())
                    return std::nullopt;
                itemTypes[id] = type;
                // The lowest flag bit marks an item as hidden.
                if (flags & 1)
                    hidden.insert(id);
            }
        } else if (box.type == "iref") {
            Reader r(box.body);
            const auto version = r.read(1);
            r.skip(3);
            const int idBytes = version == 0 ? 2 : 4;
            // The min lets a body shorter than its version and flags yield no boxes instead of an
            // invalid subspan.
            for (const auto& ref : boxes(box.body.subspan(std::min<std::size_t>(4, box.body.size())))) {
                Reader rr(ref.body);
                const auto from = std::uint32_t(rr.read(idBytes));
                const auto count = rr.read(2);
                std::vector<std::uint32_t> to;
                for (std::uint64_t i = 0; i < count && rr.ok(); ++i)
                    to.push_back(std::uint32_t(rr.read(idBytes)));
                if (!rr.ok())
                    return std::nullopt;
                // The direction differs by type: dimg points from the derived image to its parts,
                // thmb and auxl from the lesser image to its master. A grid of 48 tiles thus
                // counts as one image.
                if (ref.type == "dimg")
                    notOwnImage.insert(to.begin(), to.end()); // tiles or inputs of a derived image
                else if (ref.type == "thmb" || ref.type == "auxl")
                    notOwnImage.insert(from);
            }
        }
    }
    if (!haveList)
        return std::nullopt;
    for (const auto& [id, type] : itemTypes)
        if (isImageType(type) && !hidden.count(id) && !notOwnImage.count(id))
            ++summary.imageCount;
    return summary;
}

bool isDynamicHeic(Bytes bytes) {
    const auto summary = summarizeHeif(bytes);
    if (!summary)
        return false;
    const auto& b = summary->majorBrand;
    // The general brand mif1 is not in this list, so such a file is not dynamic however many
    // images it holds.
    const bool heic = b == "heic" || b == "heix" || b == "heim" || b == "heis" || b == "hevc" || b == "hevx";
    return heic && summary->imageCount > 1;
}

} // namespace vlm
