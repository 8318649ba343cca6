// The application's handle on one service (the render client holds one for XPCRenderProtocol, the vision client
// one for XPCVisionProtocol). Each call form suspends the caller until the call ends, exactly once: by the
// service's reply, a connection error, its time-out or stall, an interruption or invalidation, a kill, or the
// caller's cancellation token. Use on the main thread. Time-outs and stall polls run on the injected Clock.
#pragma once

#include "Platform/XPC/XPCListener.h"
#include "TYHelpers/Cancellation.h"
#include "VIDORA/MonitoredProgressListenerImpl.h"
#include "VIDORA/ProgressListenerImpl.h"
#include "VIDORA/XPCClientCore.h"
#include "VIDORA/XPCInterfaces.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

template <class Proxy>
class XPCClient {
public:
    // Sends the request's cancel message for its token; runs when a call is ended by its time-out or stall, so the
    // service stops work whose result nobody will read. Without one, a request that carries a cancellation token
    // gets its protocol's cancel message for that token.
    using GiveUp = std::function<void(Proxy& proxy)>;
    using EndpointCall = std::function<void(Proxy& proxy, const XPCListenerEndpoint& endpoint, XPCErrorReply completion)>;

    explicit XPCClient(std::string serviceName, XPCClientOptions options = XPCClientOptions())
        : m_core(XPCClientCore::make(std::move(serviceName), std::move(options))) {}
    XPCClient(const XPCClient&) = delete;
    XPCClient& operator=(const XPCClient&) = delete;

    const std::string& serviceName() const { return m_core->serviceName(); }
    std::optional<pid_t> servicePID() { return m_core->servicePID(); }
    // Kills the service if it is still our running child, fails every pending call with connectionInvalidated and
    // starts over on a fresh connection. Returns the id that was signalled.
    std::optional<pid_t> terminateService() { return m_core->terminateService(); }
    std::size_t pendingCallCount() const { return m_core->pendingCount(); }

    // T is void, std::string or std::optional<std::string>: the kinds a reply block can carry.
    template <class T>
    QCoro::Task<T> performReturningCall(double timeout, std::function<void(Proxy&, std::function<void(T)>)> serviceCall,
                                        CancellationToken cancellation = {}, GiveUp giveUp = {}) {
        static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>,
                      "a returning call replies with a text or an optional text");
        std::weak_ptr<XPCClientCore> weak = m_core;
        std::function<void(Proxy&, const XPCClientCore::Id&)> operation =
            [serviceCall = std::move(serviceCall), weak](Proxy& proxy, const XPCClientCore::Id& id) {
                serviceCall(proxy, [weak, id](T value) {
                    if (auto core = weak.lock())
                        if (auto handle = core->template takePending<T>(id))
                            handle->resume(std::move(value));
                });
            };
        auto call = perform<T>(Watch{timeout, nullptr, nullptr, 0}, nullptr, std::move(operation), std::move(cancellation),
                               std::move(giveUp));
        co_return co_await std::move(call);
    }

    QCoro::Task<void> performVoidThrowingCall(double timeout, std::function<void(Proxy&, XPCErrorReply)> serviceCall,
                                              CancellationToken cancellation = {}, GiveUp giveUp = {}) {
        std::weak_ptr<XPCClientCore> weak = m_core;
        std::function<void(Proxy&, const XPCClientCore::Id&)> operation =
            [serviceCall = std::move(serviceCall), weak](Proxy& proxy, const XPCClientCore::Id& id) {
                serviceCall(proxy, completionFor(weak, id));
            };
        auto call = perform<void>(Watch{timeout, nullptr, nullptr, 0}, nullptr, std::move(operation), std::move(cancellation),
                                  std::move(giveUp));
        co_await std::move(call);
    }

    // The time-out counts from the request or from the latest progress report, whichever is later.
    QCoro::Task<void> performRenderCall(double timeout, std::function<void(float)> progressHandler, EndpointCall serviceCall,
                                        CancellationToken cancellation = {}, GiveUp giveUp = {}) {
        auto activity = std::make_shared<XPCClientCore::Activity>(XPCClientCore::Activity{m_core->clock()->monotonicNow()});
        auto listener = XPCListener::anonymous();
        auto impl = std::make_shared<ProgressListenerImpl>(
            [activity, clock = m_core->clock(), progressHandler = std::move(progressHandler)](float progress) {
                activity->last = std::max(activity->last, clock->monotonicNow());
                if (progressHandler)
                    progressHandler(progress);
            });
        auto delegate = XPCExportedObject::make<ProgressListener>(impl);
        auto call = callWithListener(std::move(listener), std::move(delegate), Watch{timeout, activity, nullptr, 0},
                                     std::move(serviceCall), std::move(cancellation), std::move(giveUp));
        co_await std::move(call);
    }

    // No overall limit: the call runs as long as its progress keeps advancing within each stall time-out.
    QCoro::Task<void> performProgressiveCall(std::string label, double stallTimeout, double pollInterval, EndpointCall serviceCall,
                                             CancellationToken cancellation = {}, GiveUp giveUp = {}) {
        auto monitor = std::make_shared<XPCProgressMonitor>(std::move(label), stallTimeout, m_core->clock());
        auto listener = XPCListener::anonymous();
        auto impl = std::make_shared<MonitoredProgressListenerImpl>([monitor](float progress) { monitor->record(progress); });
        auto delegate = XPCExportedObject::make<MonitoredProgressListener>(impl);
        auto call = callWithListener(std::move(listener), std::move(delegate), Watch{0, nullptr, monitor, pollInterval},
                                     std::move(serviceCall), std::move(cancellation), std::move(giveUp));
        co_await std::move(call);
    }

    // One-way: returns at once; nothing waits and delivery failures are lost.
    void sendOneWay(std::function<void(Proxy&)> call) { sendOneWayOn(m_core, std::move(call)); }

    void sendCancel(const std::string& cancellationToken, std::function<void(Proxy&, const std::string&)> serviceCall) {
        sendOneWay([cancellationToken, serviceCall = std::move(serviceCall)](Proxy& proxy) { serviceCall(proxy, cancellationToken); });
    }

private:
    static void sendOneWayOn(std::weak_ptr<XPCClientCore> weak, std::function<void(Proxy&)> call) {
        auto send = [weak, call = std::move(call)] {
            auto core = weak.lock();
            if (!core)
                return;
            auto proxy = XPCInterfaceOf<Proxy>::makeProxy(core->connection().remoteObjectProxy());
            call(*proxy);
            core->servicePID();
        };
        if (isMainThread())
            send();
        else
            postToMain(std::move(send));
    }

    static void sendCancelMessage(const std::weak_ptr<XPCClientCore>& weak, const XPCCancelMessage& message) {
        if (auto core = weak.lock()) {
            core->connection().remoteObjectProxy().send(message.op, message.args);
            core->servicePID();
        }
    }

    struct Watch {
        double timeout;
        std::shared_ptr<XPCClientCore::Activity> activity;
        std::shared_ptr<XPCProgressMonitor> monitor;
        double pollInterval;
    };

    static XPCErrorReply completionFor(std::weak_ptr<XPCClientCore> weak, XPCClientCore::Id id) {
        return [weak, id](std::optional<XPCRemoteError> error) {
            auto core = weak.lock();
            if (!core)
                return;
            auto handle = core->template takePending<void>(id);
            if (!handle)
                return;
            if (error)
                handle->fail(std::make_exception_ptr(*error));
            else
                handle->resume({});
        };
    }

    // Serves the delegate on the listener while the call runs; the listener is invalidated however the call ends.
    QCoro::Task<void> callWithListener(std::shared_ptr<XPCListener> listener, std::shared_ptr<XPCExportedObject> delegate,
                                       Watch watch, EndpointCall serviceCall, CancellationToken cancellation, GiveUp giveUp) {
        listener->setDelegate(delegate);
        listener->resume();
        std::exception_ptr error;
        try {
            auto call = endpointCall(std::move(watch), std::move(delegate), listener->endpoint(),
                                     std::move(serviceCall), std::move(cancellation), std::move(giveUp));
            co_await std::move(call);
        } catch (...) {
            error = std::current_exception();
        }
        listener->invalidate();
        if (error)
            std::rethrow_exception(error);
    }

    QCoro::Task<void> endpointCall(Watch watch, std::shared_ptr<XPCExportedObject> delegate, XPCListenerEndpoint endpoint,
                                   EndpointCall serviceCall, CancellationToken cancellation, GiveUp giveUp) {
        std::weak_ptr<XPCClientCore> weak = m_core;
        std::function<void(Proxy&, const XPCClientCore::Id&)> operation =
            [serviceCall = std::move(serviceCall), endpoint, weak](Proxy& proxy, const XPCClientCore::Id& id) {
                serviceCall(proxy, endpoint, completionFor(weak, id));
            };
        auto call = perform<void>(std::move(watch), std::move(delegate), std::move(operation), std::move(cancellation),
                                  std::move(giveUp));
        co_await std::move(call);
    }

    // The timed core: files the call, starts its watcher and sends the request in one main-thread turn, then
    // waits for whichever ending takes the call first.
    template <class T>
    QCoro::Task<T> perform(Watch watch, std::shared_ptr<XPCExportedObject> delegate,
                           std::function<void(Proxy&, const XPCClientCore::Id&)> operation, CancellationToken cancellation,
                           GiveUp giveUp) {
        // Cancelled before anything was filed: nothing goes to the service.
        cancellation.throwIfCancelled();
        XPCResumption<T> resumption;
        const auto id = XPCClientCore::makeId();
        // Only weakly: a client that goes ends its pending calls.
        std::weak_ptr<XPCClientCore> weak = m_core;
        CancellationToken::Registration registration;

        auto fileCall = [&] {
            auto core = weak.lock();
            if (!core) {
                resumption.fail(std::make_exception_ptr(XPCError(XPCError::connectionInvalidated)));
                return;
            }
            auto remote = core->connection().remoteObjectProxy([weak, id](const XPCRemoteError& error) {
                if (auto self = weak.lock())
                    if (auto continuation = self->takeAny(id))
                        XPCClientCore::fail(*continuation, std::make_exception_ptr(error));
            });
            // Notes the request's cancel message as it goes out, for a time-out or stall to send.
            auto cancelMessage = std::make_shared<std::optional<XPCCancelMessage>>();
            auto proxy = XPCInterfaceOf<Proxy>::makeProxy(
                XPCRemote([remote = std::move(remote), cancelMessage](const std::string& op, nlohmann::json args, XPCReplyHandler reply) {
                    if (reply && !*cancelMessage)
                        *cancelMessage = XPCInterfaceOf<Proxy>::cancelMessageFor(op, args);
                    remote.call(op, std::move(args), std::move(reply));
                }));
            core->addPending(resumption, id, std::move(delegate));
            std::function<void()> onGiveUp;
            if (giveUp) {
                onGiveUp = [weak, giveUp] { sendOneWayOn(weak, giveUp); };
            } else {
                onGiveUp = [weak, cancelMessage] {
                    if (*cancelMessage)
                        sendCancelMessage(weak, **cancelMessage);
                };
            }
            if (watch.monitor)
                core->startStallPoll(id, watch.monitor, watch.pollInterval, onGiveUp);
            else
                core->startTimeout(id, watch.timeout, watch.activity, onGiveUp);
            operation(*proxy, id);
            core->servicePID();
            registration = cancellation.onCancel([weak, id] {
                postToMain([weak, id] {
                    if (auto self = weak.lock())
                        if (auto continuation = self->takeAny(id))
                            XPCClientCore::fail(*continuation, std::make_exception_ptr(CancellationError()));
                });
            });
        };
        struct Awaiter {
            decltype(fileCall) file;
            std::shared_ptr<typename XPCResumption<T>::State> state;
            bool await_ready() const noexcept { return false; }
            bool await_suspend(std::coroutine_handle<> handle) {
                file();
                // Ended while it was being filed: carry on without suspending.
                if (state->finished)
                    return false;
                state->handle = handle;
                return true;
            }
            void await_resume() const noexcept {}
        };

        // A named awaiter: GCC 12 destroys some temporaries of a co_await expression twice.
        Awaiter awaiter{fileCall, resumption.state()};
        co_await awaiter;
        registration.reset();
        auto& state = *resumption.state();
        if (state.error)
            std::rethrow_exception(state.error);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*state.value);
    }

    std::shared_ptr<XPCClientCore> m_core;
};

} // namespace vlm
