/*
 * Works out an order from file names alone and returns it as indices into the input. Names that
 * goProNumbering() recognises come first, by recording number and then chapter; the rest follow by
 * base name and then whole name.
 */
#include "Velmora/Models/Clip/CameraFileOrder.h"

#include "Velmora/Models/Clip/ClipTypeAdditions.h"

#include <QString>

#include <algorithm>
#include <array>
#include <numeric>

namespace vlm {

namespace {

bool isAscii(const std::string& text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Canonically composed form, so that names written with combining marks compare equal to their composed twins;
// byte order of UTF-8 is then the order of the Unicode scalar values.
std::string composed(const std::string& text) {
    // ASCII text has nothing to compose, so the conversion to QString and back is spared.
    if (isAscii(text))
        return text;
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

// An entry has either camera or the two names filled in, never both.
struct Entry {
    std::size_t index = 0;
    std::optional<GoProNumbering> camera;
    std::string base;
    std::string whole;
};

// Counter wrap: a number this far above another was recorded before the counter started again.
constexpr int wrapWindow = 9900;

} // namespace

std::string fileBaseName(const std::string& name) {
    static constexpr std::array<std::string_view, 4> doubles = {".tar.gz", ".tar.bz", ".tar.bz2", ".tar.xz"};
    // The size check keeps a name that is nothing but ".tar.gz" from becoming empty here; it goes
    // on to the single-dot rule and gives ".tar".
    for (const auto ext : doubles)
        if (name.size() > ext.size() && name.ends_with(ext))
            return name.substr(0, name.size() - ext.size());
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::vector<std::size_t> cameraFileOrder(const std::vector<std::string>& names) {
    std::vector<Entry> camera;
    std::vector<Entry> others;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto base = fileBaseName(names[i]);
        if (auto key = goProNumbering(base))
            camera.push_back({i, key, {}, {}});
        else
            others.push_back({i, std::nullopt, composed(base), composed(names[i])});
    }

    int lowest = 10000;
    for (const auto& e : camera)
        lowest = std::min(lowest, e.camera->number);
    const auto recordingKey = [lowest](const Entry& e) {
        const int n = e.camera->number;
        // With 9998, 9999, 1 and 2 the lowest is 1, so the first two become -2 and -1 and sort
        // before 1 and 2.
        return std::pair(n - lowest > wrapWindow ? n - 10000 : n, e.camera->chapter);
    };
    // Stable, so files with equal number and chapter keep their input order.
    std::stable_sort(camera.begin(), camera.end(),
                     [&](const Entry& a, const Entry& b) { return recordingKey(a) < recordingKey(b); });
    std::stable_sort(others.begin(), others.end(), [](const Entry& a, const Entry& b) {
        if (a.base != b.base)
            return a.base < b.base;
        return a.whole < b.whole;
    });

    std::vector<std::size_t> order;
    order.reserve(names.size());
    for (const auto& e : camera)
        order.push_back(e.index);
    for (const auto& e : others)
        order.push_back(e.index);
    return order;
}

std::vector<ImportFileRef> sortedByFileName(const std::vector<ImportFileRef>& files) {
    return sortedByFileName(files, [](const ImportFileRef& f) { return f ? f->fileName() : std::string(); });
}

ClipList sortedByFileName(const ClipList& clips) {
    // A null clip or one without a file counts as having an empty name.
    return sortedByFileName(clips, [](const ClipRef& c) {
        return c && c->file() ? c->file()->fileName() : std::string();
    });
}

} // namespace vlm
