// Whether renders will have music: the library's track count (kept by MusicLibrary) and the last catalogue
// sync's failure (kept by MusicDownloader). The jump's problem list and the Status window read it, so that a
// silent render is seen before approval rather than only in the log. One per process under MusicHealthKey;
// main thread.
#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <string>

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

    // Why renders would have no music: the library is empty (with the sync's failure when there is one).
    // Nothing while the library holds music or has not been read yet.
    std::optional<std::string> silentRendersReason() const;
    // What the Status window says: the empty library or a failed sync, with the reason.
    std::optional<std::string> problem() const;

signals:
    void changed();

private:
    std::optional<int> m_trackCount;
    std::optional<std::string> m_syncFailure;
};

struct MusicHealthKey {
    using Value = std::shared_ptr<MusicHealth>;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

} // namespace vlm
