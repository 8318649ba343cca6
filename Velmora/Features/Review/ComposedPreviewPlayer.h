// The composed preview played live: our compositor draws each frame of the preview composition on a worker
// thread, our mixer fills the sound on another, and the sound's output is the clock; playing starts once the
// sound of its place is mixed. The frame composed next is the one due when it will be done; a frame late by then
// is dropped, so a slow machine shows fewer frames but keeps the sound's pace. A machine faster than the
// footage composes a few frames ahead, which a third thread shows each at its time: a frame that costs more
// than its share (a reader opening for the far side of a fade) is absorbed. Falling well behind, the readers decode fewer frames (CatchUp) and go on showing those. Seeks carry a generation number: a frame composed for an older seek or play is never
// shown. Frames go to the sink the view hands over. Main thread, apart from the three workers it owns.
#pragma once

#include "Velmora/Features/Review/FrameSchedule.h"
#include "Velmora/Features/Review/PreviewAudio.h"
#include "Velmora/Features/Review/PreviewComposition.h"
#include "Velmora/Features/Review/ReviewPlayer.h"

#include <QPointer>
#include <QTimer>
#include <QVideoFrame>

#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

namespace vlm {

class ComposedPreviewPlayer final : public ReviewPlayer {
    Q_OBJECT

public:
    // Frames composed ahead of the clock at most, each a preview-sized picture (about 28 MB at 640x360): a
    // second covers a reader opening and seeking for the far side of a fade, and the fade's double decoding,
    // on a machine that keeps up.
    static constexpr int64_t aheadFrames = 30;

    // What the bench and the tests read of a run.
    struct Stats {
        int64_t shown = 0;    // distinct frames handed to the view
        int64_t dropped = 0;  // composed too late to be shown
        int64_t composed = 0;
        int64_t repeated = 0; // composed while playing to the picture already on screen, not shown again
        int64_t held = 0;     // of those, in time: the picture on screen stood for them
        int64_t skipped = 0;  // passed over while playing, never composed (the player was behind)
        int64_t ahead = 0;    // composed and waiting for their time
        int64_t nextAhead = -1; // the first of them
        int level = 0;        // CatchUp::Level: what the readers decode now
        int64_t gapFrames = 0; // audio frames of silence for want of mixed sound
        bool seekAnswered = false; // the latest seek's frame is handed to the view, or the one on screen kept
        int64_t kept = 0;          // seeks answered by the frame on screen, within their tolerance
        std::vector<int64_t> lagsUs; // per frame shown while playing: the clock less the frame's start
        std::vector<int64_t> missed; // the frames passed over or late, in order
    };

    explicit ComposedPreviewPlayer(std::shared_ptr<const PreviewComposition> preview,
                                   PreviewAudioOutputFactory makeOutput = makePreviewAudioOutput,
                                   QObject* parent = nullptr);
    ~ComposedPreviewPlayer() override;

    qint64 position() const override { return m_positionUs / 1000; }
    qint64 duration() const override { return m_durationUs / 1000; }
    bool playing() const override { return m_playing; }
    double rate() const override { return m_playing ? 1.0 : 0.0; }
    float volume() const override { return m_volume; }
    void setVolume(float volume) override;
    bool muted() const override { return m_muted; }
    void setMuted(bool muted) override;
    QString problem() const override { return m_problem; }

    void play() override;
    void pause() override;
    // A tolerance lets the frame on screen stand when it lies that close to the wanted time (at most 0.25 s:
    // a scrub still moves the picture).
    void seek(qint64 positionMs, qint64 toleranceBeforeMs, qint64 toleranceAfterMs) override;
    void setVideoSink(QVideoSink* sink) override;

    const FrameSchedule& schedule() const { return m_schedule; }
    const PreviewComposition& preview() const { return *m_preview; }
    // The frame on screen and its number (-1 before the first).
    const QVideoFrame& currentFrame() const { return m_frame; }
    int64_t currentFrameIndex() const { return m_frameIndex; }
    Stats stats() const;

signals:
    // A frame reached the view; `seekSettled` when it was the answer to the latest seek.
    void frameShown(qint64 frame, bool seekSettled);

private:
    void videoLoop();
    void audioLoop();
    void presentLoop();
    void publish(int64_t frame, uint64_t generation, QVideoFrame picture, bool forSeek);
    void tick();
    // Under m_mutex: the clock waits for sound from the ring's read position on; true when it is there already.
    bool awaitSound();
    // The sound asked for by `generation` is ready: the clock starts, unless a seek or pause came since.
    void startClock(uint64_t generation);

    std::shared_ptr<const PreviewComposition> m_preview;
    FrameSchedule m_schedule;
    int64_t m_durationUs = 0;
    AudioRing m_ring;
    std::unique_ptr<PreviewAudioOutput> m_output;

    // Main thread.
    int64_t m_positionUs = 0;
    bool m_playing = false;
    bool m_clockRunning = false; // playing and the output started: it tells the position
    float m_volume = 1.0f;
    bool m_muted = false;
    QString m_problem;
    QPointer<QVideoSink> m_sink;
    QVideoFrame m_frame;
    int64_t m_frameIndex = -1;
    int64_t m_shown = 0;
    std::vector<int64_t> m_lagsUs;
    QTimer m_ticker;

    // Shared with the workers, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_run = false; // playing, as the workers see it
    bool m_firstFrameDone = false;
    uint64_t m_generation = 0;
    std::optional<int64_t> m_videoSeekUs;
    // Seeks asked for (the first frame's included) and the last of them the picture's worker answered.
    uint64_t m_seeksAsked = 1;
    uint64_t m_seeksAnswered = 0;
    int64_t m_videoSeekToleranceUs = 0;
    std::optional<int64_t> m_audioSeekFrame;
    // Composed ahead while playing, in order, each shown at its time by the presenting thread.
    struct Ahead {
        int64_t frame = 0;
        uint64_t generation = 0;
        QVideoFrame picture;
        int64_t previous = -1; // the frame composed before it
        bool same = false;     // the same picture as `previous`
        bool slow = false;
        bool restarted = false;
    };
    std::deque<Ahead> m_ahead;
    // What became of the frames composed ahead, for the catch-up: late or not, slow, restarted.
    struct Outcome {
        bool late, slow, restarted;
    };
    std::vector<Outcome> m_outcomes;
    std::vector<int64_t> m_missed;
    int64_t m_onScreen = -1; // the frame the picture on screen stands for
    // Playing waits for this generation's sound: an output started on an empty ring plays silence.
    std::optional<uint64_t> m_soundAwaited;
    int64_t m_runFromUs = 0; // where playing starts, while its sound is awaited
    bool m_soundFailed = false;
    std::atomic<int64_t> m_composed{0};
    std::atomic<int64_t> m_dropped{0};
    std::atomic<int64_t> m_repeated{0};
    std::atomic<int64_t> m_held{0};
    std::atomic<int64_t> m_skipped{0};
    std::atomic<int64_t> m_kept{0};
    std::atomic<int> m_level{0};

    std::thread m_video;
    std::thread m_audio;
    std::thread m_present;
};

} // namespace vlm
