#include "Music/MusicHealth.h"

namespace vlm {

void MusicHealth::setTrackCount(int count) {
    if (m_trackCount == count)
        return;
    m_trackCount = count;
    emit changed();
}

void MusicHealth::setSyncFailure(std::optional<std::string> reason) {
    if (m_syncFailure == reason)
        return;
    m_syncFailure = std::move(reason);
    emit changed();
}

std::optional<std::string> MusicHealth::silentRendersReason() const {
    if (!m_trackCount || *m_trackCount > 0)
        return std::nullopt;
    if (m_syncFailure)
        return "the music library is empty and failed to sync: " + *m_syncFailure;
    return std::string("the music library is empty");
}

std::optional<std::string> MusicHealth::problem() const {
    if (auto silent = silentRendersReason())
        return silent;
    if (m_syncFailure)
        return "the music library failed to sync: " + *m_syncFailure;
    return std::nullopt;
}

MusicHealthKey::Value MusicHealthKey::liveValue() {
    static const Value value = std::make_shared<MusicHealth>();
    return value;
}

MusicHealthKey::Value MusicHealthKey::previewValue() { return liveValue(); }

MusicHealthKey::Value MusicHealthKey::testValue() { return std::make_shared<MusicHealth>(); }

} // namespace vlm
