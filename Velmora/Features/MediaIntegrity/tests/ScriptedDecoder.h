// A stand-in decoder for the integrity scan, installed through TrackReaderFactoryKey: each read follows a
// script chosen by the time it starts at (samples at given times, then an end: the range's end, a failure, a
// stall that a cancel ends, or a wedge that ignores the cancel until the test lets it go). The test waits for
// a read to sit in its stall with waitUntilBlocked(), then moves the test clock; nothing waits in real time.
#pragma once

#include "Platform/Media/TrackReader.h"
#include "Velmora/Features/MediaIntegrity/TrackScanner.h"
#include "TYHelpers/Dependencies.h"
#include "tests/support/TestSupport.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vlm::test {

struct ReadScript {
    enum class End { complete, fail, stall, wedge, refuseStart };
    std::vector<std::optional<double>> samples; // sample times; none: a sample without a numeric time
    End end = End::complete;
};

class ScriptedDecoder : public std::enable_shared_from_this<ScriptedDecoder> {
public:
    // The script of the read that starts at `start` seconds.
    std::function<ReadScript(double start)> script = [](double) { return ReadScript{}; };
    // Set-up fails (throws) for reads starting at these times.
    std::function<bool(double start)> failSetUp = [](double) { return false; };

    std::vector<double> starts() {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }
    // Until a read sits in its stall or wedge (pumping the main loop meanwhile); false after a long while.
    bool waitUntilBlocked() {
        return spinUntil([this] {
            std::lock_guard lock(m_mutex);
            return m_blocked > 0;
        });
    }
    // Lets every wedged read return (as cancelled), so no thread is left behind when the test ends.
    void releaseWedges() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // A read is decoding (started, not sitting in a stall or wedge), or has ended but not yet handed its outcome
    // to the main loop: time must not move on under it.
    bool busy() {
        std::lock_guard lock(m_mutex);
        return m_running > m_blocked || TrackScanner::readingThreads() > m_blocked;
    }
    // Until every reading thread has returned.
    bool waitForThreads() {
        return spinUntil([this] {
            std::lock_guard lock(m_mutex);
            return m_running == 0;
        });
    }

    TrackReaderFactoryKey::Value factory();

private:
    class Reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<double> m_starts;
    int m_blocked = 0;
    int m_running = 0;
    bool m_released = false;
};

class ScriptedDecoder::Reader final : public TrackSampleReader {
public:
    // Counted as running from here until it ends, so the test never moves time on under a read that has
    // been made but whose thread has not got going yet.
    Reader(std::shared_ptr<ScriptedDecoder> owner, ReadScript script)
        : m_owner(std::move(owner)), m_script(std::move(script)) {
        std::lock_guard lock(m_owner->m_mutex);
        ++m_owner->m_running;
    }
    ~Reader() override {
        std::lock_guard lock(m_owner->m_mutex);
        finish();
    }

    bool startReading() override {
        std::lock_guard lock(m_owner->m_mutex);
        if (m_script.end == ReadScript::End::refuseStart) {
            m_status = Status::failed;
            finish();
            return false;
        }
        if (m_cancelled) {
            m_status = Status::cancelled;
            finish();
            return false;
        }
        m_status = Status::reading;
        return true;
    }
    std::optional<Sample> copyNextSample() override {
        if (m_status != Status::reading)
            return std::nullopt;
        if (m_next < m_script.samples.size()) {
            Sample sample;
            if (const auto t = m_script.samples[m_next++])
                sample.time = MediaTime::seconds(*t, 600);
            return sample;
        }
        std::unique_lock lock(m_owner->m_mutex);
        switch (m_script.end) {
        case ReadScript::End::complete:
            m_status = Status::completed;
            break;
        case ReadScript::End::fail:
            m_status = Status::failed;
            break;
        case ReadScript::End::stall:
        case ReadScript::End::wedge: {
            const bool wedge = m_script.end == ReadScript::End::wedge;
            ++m_owner->m_blocked;
            m_owner->m_changed.notify_all();
            m_owner->m_changed.wait(lock, [&] { return wedge ? m_owner->m_released : m_cancelled; });
            --m_owner->m_blocked;
            m_status = Status::cancelled;
            break;
        }
        case ReadScript::End::refuseStart:
            break;
        }
        finish();
        return std::nullopt;
    }
    void cancelReading() override {
        std::lock_guard lock(m_owner->m_mutex);
        m_cancelled = true;
        m_owner->m_changed.notify_all();
    }
    Status status() const override { return m_status; }
    std::optional<MediaError> error() const override {
        if (m_status == Status::failed)
            return MediaError(MediaError::Case::decodeFailed, "Scripted failure");
        return std::nullopt;
    }

private:
    // Under the owner's mutex; once.
    void finish() {
        if (m_finished)
            return;
        m_finished = true;
        --m_owner->m_running;
    }

    std::shared_ptr<ScriptedDecoder> m_owner;
    bool m_finished = false;
    ReadScript m_script;
    std::size_t m_next = 0;
    std::atomic<Status> m_status{Status::unknown};
    bool m_cancelled = false; // under the owner's mutex
};

inline TrackReaderFactoryKey::Value ScriptedDecoder::factory() {
    std::weak_ptr<ScriptedDecoder> weak = shared_from_this();
    return [weak](const std::filesystem::path&, int, MediaTimeRange range) -> std::unique_ptr<TrackSampleReader> {
        auto self = weak.lock();
        const double start = range.start.toSeconds();
        {
            std::lock_guard lock(self->m_mutex);
            self->m_starts.push_back(start);
        }
        if (self->failSetUp(start))
            throw MediaError(MediaError::Case::cannotOpen, "Scripted set-up failure");
        return std::make_unique<Reader>(self, self->script(start));
    };
}

} // namespace vlm::test
