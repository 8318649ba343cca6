// One decode of a source for every render that shows it at the same time. Renders of one jump running side by
// side in the render service show the same files; each joins a file's track with every source time it will ask
// for, and takes its frames from one decoder and a bounded window of decoded frames (reference-counted, never
// copied). Each frame is the one the render's own reader would give, or the render is told to read it itself.
//
// The rules, so that no render waits for ever and none is held by one that stopped:
// - A frame leaves the window once no joined render that is still in will show it.
// - A render that needs a frame past a full window waits for the renders holding the window's first frame (the
//   ones behind, which drive the decoder on when they get there), unless one of them waits, itself or through
//   others, on it: then it decodes on into some room past the window, or reads alone. So waits form no cycle.
// - A holder that asked for none of the source's frames for the most wait (stuck, or busy with another part of
//   its edit) is let go: the window goes on without it, and it reads alone what it left behind when it comes
//   back. A holder that keeps asking, however slowly, is waited for, up to a bound that keeps the waiting render
//   inside its caller's time-out; then the waiting one reads that source alone from there. Both are logged with
//   the renders and the reason.
// - A render whose time lies behind the window (it came late, or went alone for a while), or whose times go
//   back, or whose frame the decoder may have left out before it joined, reads alone with its own reader; it
//   holds the frames it will show from there, so the ones ahead wait for it to come back into the window.
// - A render that leaves (finished, failed, cancelled) frees every frame it held and every render waiting on it.
// The renders that are in at the same time make a round (in the road, one jump's renders); when the last of them
// leaves, the round's frames decoded (shared and alone) against the distinct frames it showed are logged.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "TYHelpers/Clock.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

namespace vlm {

class SharedVideoDecodes {
public:
    // Frames a source's window holds: 48 frames of 2.7K 4:2:0 (2704 x 1520, 6.2 MB each) are about 300 MB per
    // source. Where waiting for a holder would close a circle of waits, half as many again (`mostHeld`), then
    // "read alone".
    static constexpr std::size_t defaultWindow = 48;
    static constexpr std::size_t mostHeld(std::size_t window) { return window + window / 2; }

    // `clock`: what tells how long a holder has done nothing (none: the injected one).
    explicit SharedVideoDecodes(std::size_t window = defaultWindow, std::shared_ptr<Clock> clock = nullptr);
    ~SharedVideoDecodes();
    SharedVideoDecodes(const SharedVideoDecodes&) = delete;
    SharedVideoDecodes& operator=(const SharedVideoDecodes&) = delete;

    // The render service's decodes while it has them on; none elsewhere. Compositors made afterwards follow.
    static SharedVideoDecodes* processWide();
    static void setProcessWide(bool on);
    // Frames each window holds at most from now on (at least 2).
    void setWindow(std::size_t window);
    // How long a holder may ask for none of a source's frames before those waiting for it let it go (on the
    // injected clock): one that stopped asking without leaving, or shows other clips first, is not waited for
    // until the caller's time-out (240 s without progress); a render asking for frames on two loaded cores asks
    // every few seconds, not once a minute.
    static constexpr std::chrono::seconds defaultMostWait{60};
    void setMostWait(std::chrono::steady_clock::duration most);
    // The longest one ask waits for holders that keep asking for the source's frames without passing the one it
    // needs: half the 240 s without progress after which the application gives up on a render, the rest left for
    // the frames to its next word of progress (every 2 % of the movie). Then it reads that source alone: that
    // decodes the rest of it again, a time-out loses the render.
    static constexpr std::chrono::seconds longestWait{120};

    class Participant;
    // The one taking frames on a thread (a render), whatever the sources: a wait in one of its sources holds
    // all of them, so the rule against waiting on a waiting one counts by taker.
    struct Taker;
    static std::shared_ptr<Taker> newTaker();
    // The taker's name in the log (its render's movie); before it joins.
    static void nameTaker(Taker& taker, std::string name);
    // Whether the taker waits now for other participants, or decodes a frame only they need (from any thread).
    static bool waitsForOthers(const Taker& taker);
    // Joins the decode of `path`'s track (-1: the first video track) with every time the caller will ask for,
    // in any order, as `taker` (none: a taker of its own). Files are told apart by their identity on disk, not
    // their name. Throws MediaError when the file cannot be read.
    std::shared_ptr<Participant> join(const std::filesystem::path& path, int trackIndex,
                                      const std::vector<MediaTime>& times, std::shared_ptr<Taker> taker = nullptr);

    struct Stats {
        int64_t decoded = 0;   // frames the shared decoders decoded
        int64_t taken = 0;     // frames given to participants
        int64_t refused = 0;   // asks answered with "read it yourself", of which:
        int64_t refusedBack = 0, refusedBehind = 0; // going back; behind the window
        int64_t refusedUnsure = 0;       // the frame may have been left out before it joined, or passed by
        int64_t refusedHolderWaits = 0;  // past a full window whose holder waits on it, itself or through others
        int64_t refusedStopped = 0;      // it left, or the decode failed
        int64_t gaveUp = 0;    // sources a participant left after waiting the longest wait on one ask
        int64_t letGo = 0;     // holders let go after asking for none of a source's frames for the most wait
        int64_t waits = 0;     // asks that waited for another participant
        int64_t sources = 0;   // sources opened
        int64_t mostHeld = 0;  // the most frames one window held
        int64_t decodedAlone = 0; // frames the participants' own readers decoded for refused asks (readAlone)
        int64_t shown = 0;     // distinct source frames shown, over the rounds ended so far
    };
    Stats stats() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

class SharedVideoDecodes::Participant {
public:
    struct Impl;
    explicit Participant(std::unique_ptr<Impl> impl);
    ~Participant(); // leaves
    Participant(const Participant&) = delete;
    Participant& operator=(const Participant&) = delete;

    // The frame shown at `time` (as VideoFrameReader::frameAt gives it), referenced into `into`, and its time;
    // false when the caller must read this one itself. May wait for another participant. One thread at a time.
    bool take(const MediaTime& time, AVFrame* into, MediaTime& frameTime);
    // After a refused take: the frame its own reader showed and the frames that reader decoded for it, so the
    // decodes' figures count every frame decoded for what the renders show.
    void readAlone(const MediaTime& frameTime, int64_t decoded);
    // Leaves the decode: frees what it held and ends every wait on it, also its own. Any thread, any time.
    void leave();

private:
    std::unique_ptr<Impl> d;
};

} // namespace vlm
