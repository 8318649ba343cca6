// The error every reader of the media layer throws: a case the caller can branch on, the sentence shown to a
// person and the underlying AVERROR code (0 when the failure is our own finding, not FFmpeg's).
#pragma once

#include <stdexcept>
#include <string>

namespace vlm {

class MediaError : public std::runtime_error {
public:
    enum class Case {
        fileNotFound,     // nothing at the path
        cannotOpen,       // not a media file we can demux
        damaged,          // the container or a sample is damaged or cut short
        noSuchTrack,      // the asked track does not exist or is of another kind
        decoderMissing,   // no decoder for the track's codec
        decodeFailed,     // the decoder rejected the data
        timeOutOfRange,   // asked time before 0 or after the end
        cancelled,        // the caller interrupted the work
    };

    MediaError(Case kind, std::string text, int code = 0)
        : std::runtime_error(std::move(text)), m_case(kind), m_code(code) {}

    Case kind() const { return m_case; }
    int code() const { return m_code; }

    // The user-facing sentence of a case, also the start of what() for errors built by the layer.
    static std::string describe(Case kind);

private:
    Case m_case;
    int m_code;
};

} // namespace vlm
