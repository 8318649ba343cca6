// The DJI parser's own MP4 reader over a clip's bytes (in memory or in its file): the movie duration and,
// per track with a complete sample table, its sample format and the byte range of every sample. Every range
// it returns lies inside the data; an inconsistent table throws Mp4Error, a box that does not fit ends its
// level quietly.
#pragma once

#include "DJIParser/ByteSource.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm {

struct Mp4Error : std::exception {
    const char* what() const noexcept override { return "not a readable MP4 file"; }
};

class Mp4Reader {
public:
    struct Track {
        std::vector<std::pair<int64_t, int64_t>> sampleRanges; // half-open
    };

    // Walks the boxes; throws Mp4Error. The data must outlive the reader.
    explicit Mp4Reader(std::span<const uint8_t> data);
    explicit Mp4Reader(const ByteSource& source);

    const Track* track(std::string_view format) const;

    bool isMp4() const { return m_isMp4; }
    std::optional<double> duration() const { return m_duration; }
    const std::vector<std::pair<std::string, Track>>& tracks() const { return m_tracks; }

    std::optional<uint32_t> readUInt32(int64_t at) const;
    std::optional<uint64_t> readUInt64(int64_t at) const;
    std::optional<std::string> readFourCC(int64_t at) const;

private:
    template <class F>
    void walk(int64_t pos, int64_t end, F&& visit) const;
    void load();
    void parseBoxes();
    void parseMvhd(int64_t content);
    void parseTrak(int64_t from, int64_t to);

    std::unique_ptr<const ByteSource> m_memory; // the span's, for the first constructor
    const ByteSource* m_source;
    bool m_isMp4 = false;
    std::optional<double> m_duration;
    std::vector<std::pair<std::string, Track>> m_tracks;
};

} // namespace vlm
