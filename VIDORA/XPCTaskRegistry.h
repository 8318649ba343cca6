// A service's cancellable requests, filed under their cancellation tokens so a later one-way cancel message can
// stop them. A cancel that arrives before its request is filed is remembered for a short while and stops the
// request when it is filed; a cancel for a token whose request has already finished (a client's time-out racing
// the reply) is recognised as late and dropped, so it cannot stop a later request that reuses the token. A
// request filed under a token already in use cancels the earlier one rather than leaving it running out of reach.
// Both memories are bounded in time and in count: a peer sending cancels for ever-new tokens cannot grow them.
// Thread-safe.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vlm {

class XPCTaskRegistry {
public:
    // A request's task, stopped through its source.
    using Task = std::shared_ptr<CancellationSource>;

    static constexpr std::chrono::seconds earlyCancelMemory{60};
    // How many early cancels, and how many finished tokens, are kept at most; the oldest go first.
    static constexpr std::size_t rememberedTokenLimit = 1024;

    // clock: how long an early cancel or a finished token is remembered; empty: the injected ClockKey.
    explicit XPCTaskRegistry(std::shared_ptr<Clock> clock = nullptr);

    void add(const std::string& token, Task task);
    // Forgets the token's task without touching it.
    void remove(const std::string& token);
    // Forgets the token only while it still names this task (a finished request must not drop a newer one).
    void remove(const std::string& token, const Task& task);
    // Forgets and cancels the token's task; remembers the token when none is filed yet and none has just finished.
    void cancel(const std::string& token);

    bool contains(const std::string& token) const;

private:
    // When each token was remembered, and in which order (the oldest goes first when a memory is full).
    struct Stamp {
        Clock::Instant at;
        std::uint64_t order;
    };
    using Memory = std::map<std::string, Stamp>;
    void forgetOld(Clock::Instant now);
    void remember(Memory& memory, const std::string& token, Clock::Instant now);
    void finished(const std::string& token);

    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, Task> m_active;
    Memory m_earlyCancels;
    Memory m_finished;
    std::uint64_t m_order = 0;
};

} // namespace vlm
