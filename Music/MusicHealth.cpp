/*
 * Holds the facts about the music library that others report and turns them into sentences for
 * display. Each setter signals a change only when its value differs, so repeated reports of the
 * same state cause no refresh. The texts are built on request from the current values.
 */
#include "Music/MusicHealth.h"

namespace vlm {

void MusicHealth::setTrackCount(int count) {
    // An unset count differs from 0, so the first report of an empty library is signalled.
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

void MusicHealth::setUnplayableTracks(std::vector<std::string> tracks) {
    if (m_unplayable == tracks)
        return;
    m_unplayable = std::move(tracks);
    emit changed();
}

namespace {
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}
} // namespace

std::optional<std::string> MusicHealth::silentRendersReason() const {
    // Not yet read and empty are different states: only a known count of 0 gives a reason.
    if (!m_trackCount || *m_trackCount > 0)
        return std::nullopt;
    std::string reason = m_unplayable.empty()
                             ? std::string("the music library is empty")
                             : "the music library has no track that can be played (" + joined(m_unplayable) + ")";
    // For example "the music library is empty and failed to sync: not signed in".
    if (m_syncFailure)
        reason += " and failed to sync: " + *m_syncFailure;
    return reason;
}

std::optional<std::string> MusicHealth::problem() const {
    // This text already includes the sync failure and the unplayable files, so returning it alone
    // avoids saying them twice.
    if (auto silent = silentRendersReason())
        return silent;
    std::vector<std::string> parts;
    if (m_syncFailure)
        parts.push_back("the music library failed to sync: " + *m_syncFailure);
    if (!m_unplayable.empty())
        parts.push_back("music files that cannot be played are set aside: " + joined(m_unplayable));
    if (parts.empty())
        return std::nullopt;
    return joined(parts);
}

MusicHealthKey::Value MusicHealthKey::liveValue() {
    static const Value value = std::make_shared<MusicHealth>();
    return value;
}

MusicHealthKey::Value MusicHealthKey::previewValue() { return liveValue(); }

// A new object for each call, so tests do not share state as users of the live value do.
MusicHealthKey::Value MusicHealthKey::testValue() { return std::make_shared<MusicHealth>(); }

} // namespace vlm
