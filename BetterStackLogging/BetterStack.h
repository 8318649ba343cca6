// Ships the system's log lines to the remote log service: a logger (registered at the information level)
// formats each line and appends it, stamped with the dropzone, the computer, the build and the time, to a
// buffer in logging order; every period (30 s, 2 s in debug builds) the buffer goes out as one JSON array.
// Debug builds empty the buffer without sending. A batch that the service does not accept (an error status
// or no answer) stays at the front of the buffer for the next period; the buffer keeps at most
// maxBufferedLines, dropping the oldest and saying how many in the next flush. A send still running when the
// next period starts is given up (it counts as timed out), so one stuck send cannot stop shipping. An empty
// source token turns shipping off. Logging never waits for the network.
#pragma once

#include "DZInfo/DZInfoProvider.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Bundle.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Clock.h"
#include "VLMAPI/JsonCoding.h"

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vlm {

struct BetterStackConfig {
    std::string token;
    std::shared_ptr<log::Formatter> formatter;
    std::optional<std::string> infoBundleId;
    // The ingestion endpoint; the request goes there unchanged.
    QUrl endpoint = defaultEndpoint();

    // Application properties "BetterStackSourceToken" and "BetterStackIngestURL" (or the environment
    // variables VLM_BETTERSTACK_TOKEN and VLM_BETTERSTACK_URL); an empty token when not configured.
    static std::string configuredToken();
    static QUrl defaultEndpoint();
};

struct BetterStackMessage {
    std::string message;
    std::string dz;
    std::string computer;
    std::string v;
    double dt = 0; // seconds since 2001-01-01 00:00:00 UTC
    nlohmann::json toJson() const;
    bool operator==(const BetterStackMessage&) const = default;
};

class BetterStackShipper : public std::enable_shared_from_this<BetterStackShipper> {
public:
    struct Options {
        std::chrono::milliseconds period;
        bool send;
        std::size_t maxBufferedLines = 10000;
        static Options forBuild(); // 2 s without sending in debug builds, 30 s with sending otherwise
    };

    BetterStackShipper(BetterStackConfig config, std::shared_ptr<DZInfoProvider> dzInfo, std::shared_ptr<Clock> clock,
                       Options options);
    ~BetterStackShipper();

    // Appends one line; any thread, returns at once.
    void log(const std::string& text);
    // Starts the repeating flush on the clock (main thread).
    void startTimer();
    // Sends what is buffered (or discards it in a debug build).
    void flush();
    // Completes when no send is in flight.
    bool sending() const;

    std::size_t bufferedLines() const;
    const std::string& computer() const { return m_computer; }
    const std::string& identifier() const { return m_identifier; }

    // Platform::identifier, with ":b" when "DistributionVariant" is exactly "Beta".
    static std::string identifierFor(const Bundle& bundle, const std::string& platformIdentifier);

private:
    QCoro::Task<void> send(std::deque<BetterStackMessage> batch, CancellationToken token);

    BetterStackConfig m_config;
    std::shared_ptr<DZInfoProvider> m_dzInfo;
    std::shared_ptr<Clock> m_clock;
    Options m_options;
    std::string m_computer;
    std::string m_identifier;
    mutable std::mutex m_mutex;
    std::deque<BetterStackMessage> m_unsent;
    std::size_t m_dropped = 0;
    bool m_inFlight = false;
    bool m_gaveUp = false;
    std::optional<CancellationSource> m_sendCancel;
    std::shared_ptr<Clock::Timer> m_timer;
};

// Hands each formatted line to a shipper: the one it was made with, or (made by BetterStack::setup) the
// process's shipper, made by the first line it forwards. Never throws.
class BetterStackLogger final : public log::Logger {
public:
    BetterStackLogger() = default;
    explicit BetterStackLogger(std::weak_ptr<BetterStackShipper> shipper) : m_shipper(std::move(shipper)), m_fixed(true) {}
    void write(const log::Message& message) override;

private:
    std::weak_ptr<BetterStackShipper> m_shipper;
    bool m_fixed = false;
};

struct BetterStack {
    // Stores the configuration (replacing an earlier one) and returns a new logger with its formatter. Does no
    // network or file work and never fails: the shipper is made by the first forwarded line.
    static std::shared_ptr<BetterStackLogger> setup(BetterStackConfig config) noexcept;
    // The process's shipper, made on first use from the stored configuration; nothing before setup. A bundle
    // identifier that cannot name a settings folder falls back to the program's own, then to no dropzone
    // ("Unknown"). A shipper that exists keeps the token and identifier it was made with.
    static std::shared_ptr<BetterStackShipper> shared();
};

} // namespace vlm
