// Stand-ins for the review's tests: a player that only records, and a render step that announces its status.
#pragma once

#include "Velmora/Features/Review/ReviewPlayer.h"
#include "Velmora/Models/Project/ProcessStep.h"

#include <QObject>

namespace vlm::test {

// Playback state lives in plain public fields, so a test can set it directly or read what the code
// under test did. Position changes only through seek or a direct write; no time passes by itself.
class FakePlayer final : public ReviewPlayer {
    Q_OBJECT
public:
    qint64 at = 0;
    double speed = 0;
    float vol = 1;
    bool mute = false;
    int pauses = 0;
    // One entry per seek in call order: target, margin before, margin after, all exactly as
    // received.
    std::vector<std::tuple<qint64, qint64, qint64>> seeks;

    qint64 position() const override { return at; }
    qint64 duration() const override { return 60000; }
    // Derived from speed, so play and pause need no separate flag to keep in step.
    bool playing() const override { return speed != 0; }
    double rate() const override { return speed; }
    float volume() const override { return vol; }
    void setVolume(float v) override { vol = v; }
    bool muted() const override { return mute; }
    void setMuted(bool m) override { mute = m; }
    QString problem() const override { return {}; }
    void play() override {
        speed = 1;
        emit playingChanged();
    }
    void pause() override {
        ++pauses;
        speed = 0;
        emit playingChanged();
    }
    void seek(qint64 ms, qint64 before, qint64 after) override {
        // Recorded and applied before the signal, so a directly connected slot already sees the
        // new position. The target is not clamped to the 60000 duration.
        seeks.emplace_back(ms, before, after);
        at = ms;
        emit positionChanged();
    }
    void setVideoSink(QVideoSink*) override {}
};

// QObject has to stay the first base, as moc requires. The optional id passed to setStatus is
// ignored, and statusChanged fires even when the status is the same.
class ObservableStep final : public QObject, public ProcessStep {
    Q_OBJECT
public:
    explicit ObservableStep(ProcessStepType type) : m_type(type) {}
    ProcessStepType type() const override { return m_type; }
    StepStatus status() const override { return m_status; }
    void setStatus(StepStatus status, std::optional<QUuid>) override {
        m_status = status;
        emit statusChanged();
    }

signals:
    void statusChanged();

private:
    ProcessStepType m_type;
    StepStatus m_status = StepStatus::ready();
};

} // namespace vlm::test
