// The state of one service client behind XPCClient<Proxy>: the connection, the last known service pid and the
// table of calls in flight. Everything here runs on the main thread, which is the client's executor; every way a
// call can end first takes the call's entry, so only the first one resumes the caller.
#pragma once

#include "Platform/XPC/XPCConnection.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/MainThread.h"
#include "VIDORA/XPCError.h"
#include "VIDORA/XPCExportedObject.h"
#include "VIDORA/XPCProgressMonitor.h"

#include <coroutine>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vlm {

struct XPCClientOptions {
    // Where the service executables are; empty: beside the running program.
    std::filesystem::path serviceDirectory;
    std::size_t maxFrameBytes = XPCChannel::defaultMaxFrameBytes;
    // Time-outs, stall polls and the monitor's wall clock; empty: the injected ClockKey.
    std::shared_ptr<Clock> clock;
};

// The one-shot resumption handle of a suspended caller; resumes it on the main thread. A reply resumes the caller
// at once when it arrives there; failures are posted, since they come while the client's tables are being changed.
template <class T>
class XPCResumption {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State {
        // Set once the caller is suspended; an ending that comes before that is seen by the awaiter instead.
        std::coroutine_handle<> handle;
        std::optional<Value> value;
        std::exception_ptr error;
        bool finished = false;
    };

    XPCResumption() : m_state(std::make_shared<State>()) {}
    const std::shared_ptr<State>& state() const { return m_state; }

    void resume(Value value) const {
        if (m_state->finished)
            return;
        m_state->value.emplace(std::move(value));
        wake(true);
    }
    void fail(std::exception_ptr error) const {
        if (m_state->finished)
            return;
        m_state->error = std::move(error);
        wake(false);
    }

private:
    void wake(bool direct) const {
        m_state->finished = true;
        if (!m_state->handle)
            return;
        if (direct && isMainThread()) {
            m_state->handle.resume();
            return;
        }
        postToMain([state = m_state] { state->handle.resume(); });
    }
    std::shared_ptr<State> m_state;
};

class XPCClientCore : public std::enable_shared_from_this<XPCClientCore> {
public:
    // Numbers calls within this process; only keys the table below.
    using Id = std::uint64_t;
    using Continuation = std::variant<XPCResumption<void>, XPCResumption<std::string>, XPCResumption<std::optional<std::string>>>;

    // When a render's progress last arrived; a render's time-out counts from the later of this and the request.
    struct Activity {
        Clock::Instant last;
    };

    static std::shared_ptr<XPCClientCore> make(std::string serviceName, XPCClientOptions options);
    XPCClientCore(std::string serviceName, XPCClientOptions options);
    ~XPCClientCore();

    const std::string& serviceName() const { return m_serviceName; }
    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    XPCConnection& connection() { return *m_connection; }

    std::optional<pid_t> servicePID();
    std::optional<pid_t> terminateService();

    void addPending(Continuation continuation, const Id& id, std::shared_ptr<XPCExportedObject> delegate);
    std::optional<Continuation> takeAny(const Id& id);
    template <class T>
    std::optional<XPCResumption<T>> takePending(const Id& id) {
        auto taken = takeAny(id);
        if (!taken)
            return std::nullopt;
        if (auto* handle = std::get_if<XPCResumption<T>>(&*taken))
            return *handle;
        return std::nullopt;
    }
    void setTimeoutTask(std::shared_ptr<Clock::Timer> task, const Id& id);
    void failAllPending(std::exception_ptr error);
    std::size_t deadlineCount() const { return m_deadlines.size(); }
    std::size_t pendingCount() const { return m_pending.size(); }

    // Watchers. giveUp runs after a time-out or stall has ended the call.
    void startTimeout(const Id& id, double timeout, std::shared_ptr<Activity> activity, std::function<void()> giveUp);
    void startStallPoll(const Id& id, std::shared_ptr<XPCProgressMonitor> monitor, double pollInterval,
                        std::function<void()> giveUp);

    static void fail(const Continuation& continuation, std::exception_ptr error);
    static Id makeId();

private:
    // A timed call's limit. All of them share one clock timer, armed for the earliest.
    struct Deadline {
        Id id;
        double timeout;
        std::shared_ptr<Activity> activity;
        std::function<void()> giveUp;
    };
    using Deadlines = std::multimap<Clock::Instant, Deadline>;
    // Everything filed for one call in flight.
    struct Pending {
        Continuation continuation;
        std::shared_ptr<XPCExportedObject> delegate;
        std::shared_ptr<Clock::Timer> stallPoll;
        std::optional<Deadlines::iterator> deadline;
    };

    void startConnection();
    void addDeadline(Clock::Instant at, Deadline deadline);
    void armDeadlineTimer();
    void onDeadlineTimer();
    void expire(const Deadline& deadline);

    const std::string m_serviceName;
    const XPCClientOptions m_options;
    const std::shared_ptr<Clock> m_clock;
    std::unique_ptr<XPCConnection, void (*)(XPCConnection*)> m_connection;
    std::optional<pid_t> m_lastKnownServicePID;
    std::map<Id, Pending> m_pending;
    Deadlines m_deadlines;
    std::shared_ptr<Clock::Timer> m_deadlineTimer;
    Clock::Instant m_deadlineTimerAt;
};

} // namespace vlm
