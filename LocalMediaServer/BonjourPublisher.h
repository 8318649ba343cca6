// The announcement of the local media server on the local network (DNS-SD over multicast DNS): service type
// "_vlm-vid-publisher._tcp" under the computer's name, with the API version and the server id in its TXT
// record, and the observable outcome. The platform side is a ServiceAnnouncer: Avahi in the application,
// FakeServiceAnnouncer in tests. Any thread.
#pragma once

#include "TYHelpers/Clock.h"

#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vlm {

class ServiceAnnouncer {
public:
    struct Service {
        std::string type;
        std::string name; // empty: the computer's name
        std::uint16_t port = 0;
        std::vector<std::pair<std::string, std::string>> txt;
    };
    // Called once per publish, on any thread: published, or not with the reason.
    using Outcome = std::function<void(bool published, const std::string& detail)>;

    virtual ~ServiceAnnouncer() = default;
    virtual void publish(const Service& service, Outcome outcome) = 0;
    virtual void stop() = 0;
};

// Avahi's client library with its own poll thread. Without a running daemon the outcome is a failure and one
// line says so.
class AvahiAnnouncer final : public ServiceAnnouncer {
public:
    AvahiAnnouncer();
    ~AvahiAnnouncer() override;
    void publish(const Service& service, Outcome outcome) override;
    void stop() override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Records what would be announced; the test reports the outcome.
class FakeServiceAnnouncer final : public ServiceAnnouncer {
public:
    void publish(const Service& service, Outcome outcome) override;
    void stop() override;
    // Reports the outcome of the latest publish; false when nothing waits for one.
    bool report(bool published, const std::string& detail = {});

    std::vector<Service> published() const;
    bool active() const;
    int stops() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Service> m_published;
    Outcome m_outcome;
    bool m_active = false;
    int m_stops = 0;
};

class BonjourPublisher {
public:
    enum class Status { unknown, published, failed };
    static constexpr auto publishTimeout = std::chrono::seconds(20);

    explicit BonjourPublisher(std::shared_ptr<ServiceAnnouncer> announcer);
    ~BonjourPublisher();

    // Announces the port; the status starts again from unknown and turns failed after 20 s without outcome.
    void startService(std::uint16_t port, const QUuid& computerId);
    void stopService();
    Status bonjourStatus() const;
    // Why the last announcement failed (Avahi's words); empty unless the status is failed.
    std::string failureReason() const;
    // Whether a failure reason says that avahi-daemon is not running.
    static bool daemonNotRunning(const std::string& reason);
    // Called on each change of the status (not when set to the value it has).
    void setStatusObserver(std::function<void(Status)> observer);

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::shared_ptr<ServiceAnnouncer> m_announcer;
    std::shared_ptr<Clock> m_clock;
    std::vector<std::shared_ptr<Clock::Timer>> m_timeouts;
};

} // namespace vlm
