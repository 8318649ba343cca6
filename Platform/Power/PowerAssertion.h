// Keeping the machine from idle sleep while a long operation runs. The live form takes a systemd-logind
// "idle" inhibitor lock over the system bus (the lock is the file descriptor logind hands back; closing it
// releases the lock); where logind or the bus is absent, taking one logs a line and holds nothing. Each hold
// is its own lock, released when the hold is destroyed. Any thread.
#pragma once

#include <memory>
#include <string>

namespace vlm {

class PowerAssertion {
public:
    // The lock while it lives.
    class Hold {
    public:
        virtual ~Hold() = default;
    };

    virtual ~PowerAssertion() = default;
    // None when no lock could be taken (the operation then runs without one).
    virtual std::unique_ptr<Hold> preventIdleSleep(const std::string& reason) = 0;
};

class LogindPowerAssertion final : public PowerAssertion {
public:
    std::unique_ptr<Hold> preventIdleSleep(const std::string& reason) override;
};

struct PowerAssertionKey {
    using Value = std::shared_ptr<PowerAssertion>;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

} // namespace vlm
