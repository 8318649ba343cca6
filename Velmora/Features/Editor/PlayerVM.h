// The observable front of the clip editor's player for the playhead and the play button: whether it plays, is
// paused or cannot play, and its current time; play/pause, seeking to a fraction of the item, and the
// playhead's scrub (pauses at the drag's start, seeks on every step, plays again at the end if it was
// playing). Follows what the player reports; main thread.
#pragma once

#include "Velmora/Features/Editor/EditPlayer.h"

#include <QObject>

#include <memory>

namespace vlm {

class PlayerVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY statusChanged)
    Q_PROPERTY(bool unableToPlay READ unableToPlay NOTIFY statusChanged)

public:
    enum class Status { playing, paused, unableToPlay };
    Q_ENUM(Status)

    explicit PlayerVM(std::shared_ptr<EditPlayer> player, QObject* parent = nullptr);
    ~PlayerVM() override;

    Status status() const { return m_status; }
    double currentTime() const { return m_time; }
    bool playing() const { return m_status == Status::playing; }
    bool unableToPlay() const { return m_status == Status::unableToPlay; }
    std::shared_ptr<EditPlayer> player() const { return m_player.lock(); }

    // Ready with rate 0: paused; ready with another rate: playing; not ready or failed: cannot play.
    static Status statusFor(EditPlayer::ItemStatus item, double rate);

    // Playing: pause; paused: play; cannot play: nothing. The status follows the player's next report.
    Q_INVOKABLE void togglePlayPause();
    // Clamped to 0 ... 1; pauses and shows that fraction of the item; nothing without an item.
    Q_INVOKABLE void seekToFraction(double fraction);

    // A scrub step at `fraction` of the clip: the first step of a drag remembers whether it played and pauses.
    void scrub(double fraction);
    // The drag ended: plays again when it played at the start, unless the player cannot play now.
    void endScrub();
    bool scrubbing() const { return m_scrubbing; }

signals:
    void statusChanged();
    void currentTimeChanged();

private:
    void update();

    std::weak_ptr<EditPlayer> m_player;
    Status m_status = Status::unableToPlay;
    double m_time = 0;
    bool m_scrubbing = false;
    bool m_wasPlayingAtStartOfDrag = false;
};

} // namespace vlm
