/*
 * Mirrors an EditPlayer that it holds weakly: the player calls the listener set in the
 * constructor, and update reads its state afresh and signals what changed. Commands go the other
 * way and leave m_status alone, so a new status shows only with the player's next report. Once the
 * player is gone, commands have no effect on playback.
 */
#include "Velmora/Features/Editor/PlayerVM.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vlm {

PlayerVM::PlayerVM(std::shared_ptr<EditPlayer> player, QObject* parent) : QObject(parent), m_player(player) {
    if (!player)
        return;
    // The player may outlive this object; the QPointer turns null when it is destroyed.
    player->setListener([self = QPointer<PlayerVM>(this)] {
        if (self)
            self->update();
    });
    update();
}

PlayerVM::~PlayerVM() {
    if (auto player = m_player.lock())
        player->setListener({});
}

PlayerVM::Status PlayerVM::statusFor(EditPlayer::ItemStatus item, double rate) {
    if (item != EditPlayer::ItemStatus::readyToPlay)
        return Status::unableToPlay;
    return rate == 0 ? Status::paused : Status::playing;
}

void PlayerVM::update() {
    const auto player = m_player.lock();
    if (!player)
        return;
    const Status status = statusFor(player->itemStatus(), player->rate());
    if (status != m_status) {
        m_status = status;
        emit statusChanged();
    }
    if (player->currentTime() != m_time) {
        m_time = player->currentTime();
        emit currentTimeChanged();
    }
}

void PlayerVM::togglePlayPause() {
    const auto player = m_player.lock();
    if (!player)
        return;
    switch (m_status) {
    case Status::playing: player->pause(); break;
    case Status::paused: player->play(); break;
    case Status::unableToPlay: break;
    }
}

void PlayerVM::seekToFraction(double fraction) {
    const auto player = m_player.lock();
    if (!player || !player->itemDuration() || std::isnan(fraction))
        return;
    // With an item of 20 seconds, 0.5 shows second 10 and 1.3 is clamped to second 20. NaN would
    // pass through the clamp, hence the test above.
    player->pauseAndShow(std::clamp(fraction, 0.0, 1.0) * *player->itemDuration());
}

void PlayerVM::scrub(double fraction) {
    const auto player = m_player.lock();
    if (!player)
        return;
    // Only a drag's first step may record the state: later ones would find the drag's own pause.
    if (!m_scrubbing) {
        m_scrubbing = true;
        m_wasPlayingAtStartOfDrag = m_status == Status::playing;
        player->pause();
    }
    seekToFraction(fraction);
}

void PlayerVM::endScrub() {
    if (!m_scrubbing)
        return;
    m_scrubbing = false;
    const auto player = m_player.lock();
    // The pause of the drag's start may not have been reported yet, so play rather than toggle.
    if (player && m_wasPlayingAtStartOfDrag && player->itemStatus() == EditPlayer::ItemStatus::readyToPlay)
        player->play();
}

} // namespace vlm
