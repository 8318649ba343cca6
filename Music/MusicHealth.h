// Whether renders will have music: the library's track count (kept by MusicLibrary) and the last catalogue
// sync's failure (kept by MusicDownloader). The jump's problem list and the Status window read it, so that a
// silent render is seen before approval rather than only in the log. One per process under MusicHealthKey;
// main thread.
#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class MusicHealth final : public QObject {
    Q_OBJECT

public:
    // Unknown until the library has been read.
    std::optional<int> trackCount() const { return m_trackCount; }
    void setTrackCount(int count);
    // The last sync's failure; none after a sync that fetched the catalogue.
    const std::optional<std::string>& syncFailure() const { return m_syncFailure; }
    void setSyncFailure(std::optional<std::string> reason);

    // The library's audio files that are no track (they cannot be played, or the render service refused them),
    // each "<title> (<key>.m4a): <why>": kept by MusicLibrary, and by the render step's word from the service.
    const std::vector<std::string>& unplayableTracks() const { return m_unplayable; }
    void setUnplayableTracks(std::vector<std::string> tracks);

    // Why renders would have no music: the library is empty or holds no track that can be played (with the sync's
    // failure when there is one). Nothing while the library holds music or has not been read yet.
    std::optional<std::string> silentRendersReason() const;
    // What the Status window says: the empty library, a failed sync with the reason, the files set aside.
    std::optional<std::string> problem() const;

signals:
    void changed();

private:
    std::optional<int> m_trackCount;
    std::optional<std::string> m_syncFailure;
    std::vector<std::string> m_unplayable;
};

struct MusicHealthKey {
    using Value = std::shared_ptr<MusicHealth>;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

} // namespace vlm
