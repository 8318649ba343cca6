/*
 * Starts a service executable as a child process and exchanges frames with it over a socket pair.
 * A message goes through sendMessage(), which has ensureService() start the process if needed,
 * files the reply handlers under a message id and writes to the channel; onFrame() later matches
 * the answer to that id. Everything that belongs to one run of the process sits in a Generation,
 * with m_current pointing to the live one. onServiceEnded() drops that run and leaves the
 * connection usable, while invalidate() drops it and refuses further messages. Processes that
 * still have to exit wait in m_retiring.
 */
#include "Platform/XPC/XPCConnection.h"

#include "Platform/Log/Log.h"
#include "Platform/XPC/XPCCoder.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCListener.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vlm {

// One run of the service. The channel's closing and the process's exit can both report the end of
// the same run, so ended is set by whichever teardown comes first and makes onServiceEnded()
// ignore the later report.
struct XPCConnection::Generation {
    QProcess* process = nullptr;
    std::shared_ptr<XPCChannel> channel;
    // Calls awaiting an answer, by message id. One-way messages are never entered here.
    std::map<std::uint64_t, Pending> outstanding;
    bool ended = false;
};

namespace {
// How long an invalidated connection's service has to end itself before it is killed.
constexpr std::chrono::milliseconds retireGrace{2000};

// Channels are QObjects that may be closed from inside their own callbacks; delete them on a later turn.
std::shared_ptr<XPCChannel> makeChannel(int fd, const std::string& name, std::size_t maxFrameBytes) {
    return std::shared_ptr<XPCChannel>(new XPCChannel(fd, name, maxFrameBytes), [](XPCChannel* c) { c->deleteLater(); });
}

} // namespace

XPCConnection::XPCConnection(std::string serviceName) : XPCConnection(std::move(serviceName), Options()) {}

XPCConnection::XPCConnection(std::string serviceName, Options options)
    : m_serviceName(std::move(serviceName)), m_options(std::move(options)) {}

// Teardown here is synchronous and silent: the handlers are cleared first, and calls still
// awaiting a reply are dropped without an error.
XPCConnection::~XPCConnection() {
    m_interruptionHandler = nullptr;
    m_invalidationHandler = nullptr;
    if (m_current) {
        m_current->ended = true;
        m_current->channel->close();
        if (m_current->process)
            m_retiring.push_back(m_current->process);
        m_current.reset();
    }
    for (QProcess* process : m_retiring) {
        // Waiting below can emit finished, whose handler erases from m_retiring and schedules the
        // process for deletion. Disconnecting first keeps the vector unchanged during this loop
        // and leaves the delete below as the only one.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(2000);
        }
        delete process;
    }
}

std::filesystem::path XPCConnection::executableForService(std::string_view serviceName, const std::filesystem::path& dir) {
    // A name without a dot is used whole, so "Echo" in /opt/x gives /opt/x/echo.
    auto dot = serviceName.rfind('.');
    std::string leaf(dot == std::string_view::npos ? serviceName : serviceName.substr(dot + 1));
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(leaf.begin(), leaf.end(), leaf.begin(), [](unsigned char c) { return std::tolower(c); });
    return dir / leaf;
}

std::filesystem::path XPCConnection::executable() const {
    auto dir = m_options.serviceDirectory;
    if (dir.empty())
        dir = QCoreApplication::applicationDirPath().toStdString();
    return executableForService(m_serviceName, dir);
}

pid_t XPCConnection::processIdentifier() const {
    // A process that is still starting also counts as none, so this can be 0 just after the first
    // message.
    if (!m_current || !m_current->process || m_current->process->state() != QProcess::Running)
        return 0;
    return static_cast<pid_t>(m_current->process->processId());
}

bool XPCConnection::signalService(pid_t pid, int signal) {
    // Only a child we have not reaped yet: its id cannot have been handed to another process.
    if (pid <= 0 || processIdentifier() != pid)
        return false;
    return ::kill(pid, signal) == 0;
}

XPCRemote XPCConnection::remoteObjectProxy(ErrorHandler errorHandler) {
    // The sender may outlive the connection, so it holds a QPointer and its own copy of the name
    // for the error text.
    QPointer<XPCConnection> self(this);
    auto name = m_serviceName;
    return XPCRemote([self, name, errorHandler](const std::string& op, nlohmann::json args, XPCReplyHandler reply) {
        if (self) {
            self->sendMessage(op, std::move(args), std::move(reply), errorHandler);
        } else if (reply && errorHandler) {
            // With the connection gone, the application object serves as the context for the
            // queued call. A message without a reply handler is dropped silently, as it is on a
            // live connection.
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                                      [errorHandler, name] { errorHandler(XPCRemoteError::connectionInvalidated(name)); },
                                      Qt::QueuedConnection);
        }
    });
}

XPCRemote XPCConnection::remoteObjectProxy() {
    return remoteObjectProxy(nullptr);
}

void XPCConnection::postError(ErrorHandler handler, XPCRemoteError error) {
    if (!handler)
        return;
    // Queued, so the handler does not run inside the sendMessage() or teardown that reports the
    // error. With this as context, Qt discards the call if the connection is destroyed first.
    QMetaObject::invokeMethod(this, [handler = std::move(handler), error = std::move(error)] { handler(error); },
                              Qt::QueuedConnection);
}

void XPCConnection::sendMessage(const std::string& op, nlohmann::json args, XPCReplyHandler reply, ErrorHandler error) {
    // A message sent before resume() is refused, not held back for later.
    if (m_invalidated || !m_resumed || !ensureService()) {
        if (reply)
            postError(std::move(error), XPCRemoteError::connectionInvalidated(m_serviceName));
        return;
    }
    auto generation = m_current;
    if (reply) {
        // The counter belongs to the connection and not to the run, so ids go on across a restart:
        // if the first process was given 1 to 3, the next one's first call is 4.
        const auto id = m_nextMessageId++;
        generation->outstanding.emplace(id, Pending{std::move(reply), std::move(error)});
        if (!generation->channel->send("call", id, &op, args)) {
            auto pending = generation->outstanding.extract(id);
            postError(std::move(pending.mapped().error), XPCRemoteError::messageTooLarge(m_serviceName, op));
        }
    } else {
        generation->channel->send("send", std::nullopt, &op, args);
    }
}

// True means that a run exists, not that its process is up: the start is asynchronous and its
// failure arrives later through errorOccurred. Messages can be written meanwhile, because the
// socket pair exists before the child does.
bool XPCConnection::ensureService() {
    if (m_current)
        return true;
    const auto path = executable();
    std::error_code ec;
    // The overload with an error code reports a missing path without throwing. A missing or
    // non-executable file invalidates the connection, so later messages do not look for it again.
    if (!std::filesystem::is_regular_file(path, ec) || ::access(path.c_str(), X_OK) != 0) {
        VLM_LOGE("XPC: no service executable for " + m_serviceName + " at " + path.string());
        invalidate();
        return false;
    }
    int fds[2];
    // Close-on-exec keeps both ends from leaking into other programs the application starts. A
    // failure here does not invalidate, so the next message tries again.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        VLM_LOGE("XPC: could not make a socket pair for " + m_serviceName);
        return false;
    }
    auto generation = std::make_shared<Generation>();
    generation->channel = makeChannel(fds[0], m_serviceName, m_options.maxFrameBytes);
    // The generation owns the channel and the channel holds these callbacks; a strong capture
    // would form a cycle and keep both alive.
    std::weak_ptr<Generation> weak = generation;
    generation->channel->onFrame = [this, weak](nlohmann::json frame) {
        if (auto g = weak.lock())
            onFrame(g, std::move(frame));
    };
    generation->channel->onClosed = [this, weak](XPCChannel::CloseReason reason) {
        auto g = weak.lock();
        // A local close comes from a teardown that already deals with the run, so only the other
        // reasons count as the service ending.
        if (g && reason != XPCChannel::CloseReason::closedLocally)
            onServiceEnded(g);
    };

    auto* process = new QProcess(this);
    generation->process = process;
    const int childFd = fds[1];
    // Read before the fork, so the child can compare it with getppid(). A different parent means
    // the application died before the death signal was set up, which prctl would not report.
    const pid_t application = ::getpid();
    // The two branches for fd 3 are needed because dup2 onto the same number does nothing and
    // would leave close-on-exec set, while a duplicate under a new number starts without that
    // flag.
    process->setChildProcessModifier([childFd, application] {
        // Runs in the child between fork and exec. The service dies with the application even when it is too
        // stuck to notice its channel close; an application already gone by now leaves nobody to serve.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != application)
            ::_exit(127);
        // Hand over our end of the pair as fd 3, inheritable.
        if (childFd == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(childFd, 3);
    });
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VLM_XPC_FD", "3");
    // The same limit this end's channel was created with.
    environment.insert("VLM_XPC_MAX_FRAME", QString::number(qulonglong(m_options.maxFrameBytes)));
    environment.insert("XPC_SERVICE_NAME", QString::fromStdString(m_serviceName));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Also runs for a process retired earlier, whose generation may be gone; it then only leaves
    // m_retiring. deleteLater is used because the process is still emitting this signal.
    connect(process, &QProcess::finished, this, [this, weak, process] {
        if (auto g = weak.lock())
            onServiceEnded(g);
        std::erase(m_retiring, process);
        process->deleteLater();
    });
    // A process that fails to start does not emit finished, so the cleanup is done here. The
    // queued connection keeps invalidate() from running inside ensureService() when start() fails
    // at once.
    connect(
        process, &QProcess::errorOccurred, this,
        [this, weak, process](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            VLM_LOGE("XPC: could not start service " + m_serviceName + ": " + process->errorString().toStdString());
            auto g = weak.lock();
            if (g && g == m_current) {
                std::erase(m_retiring, process);
                process->deleteLater();
                g->process = nullptr;
                invalidate();
            }
        },
        Qt::QueuedConnection);
    m_current = generation;
    // start() forks before it returns, so the child has its own copy of fds[1] by the time ours is
    // closed. If ours stayed open, the service's exit would not show as end of stream on fds[0].
    process->start(QString::fromStdString(path.string()), {});
    ::close(fds[1]);
    return true;
}

void XPCConnection::onFrame(const std::shared_ptr<Generation>& generation, nlohmann::json json) {
    if (generation->ended)
        return;
    auto frame = XPCFrame::read(std::move(json));
    if (!frame || frame->isFromApplication()) {
        // A service that sends this cannot be trusted with the calls it holds.
        VLM_LOGE("XPC: bad frame from " + m_serviceName + "; ending the connection to it");
        onServiceEnded(generation);
        return;
    }
    // For a listener frame the id names an endpoint, not a message, so it must not reach the
    // lookup in outstanding. An exception from the delivery is logged and the connection stays up.
    if (frame->type == XPCFrame::Type::listener) {
        XPCMessage message;
        message.op = std::move(frame->op);
        message.args = std::move(frame->args);
        message.channel = generation->channel;
        try {
            XPCListener::deliver(frame->id, message);
        } catch (const std::exception& e) {
            VLM_LOGE("XPC: " + message.op + " from " + m_serviceName + " failed: " + e.what());
        }
        return;
    }
    auto it = generation->outstanding.find(frame->id);
    // An id that is not waiting, such as a second reply to the same call, is ignored.
    if (it == generation->outstanding.end())
        return;
    // Taken out of the map before a handler runs, since the handler may send another message or
    // end this run and so change the map.
    Pending pending = std::move(it->second);
    generation->outstanding.erase(it);
    if (frame->type == XPCFrame::Type::reply) {
        bool decoded = false;
        try {
            // The handler answers whether it could read the arguments. On false or an exception
            // control falls through to the error handler, so the caller still hears of the
            // failure.
            decoded = pending.reply(frame->args);
        } catch (const std::exception& e) {
            VLM_LOGE("XPC: a reply from " + m_serviceName + " could not be read: " + e.what());
        }
        if (decoded)
            return;
    }
    if (pending.error) {
        // A rejection passes on the service's own error if that decodes; otherwise the caller gets
        // messageRejected.
        auto remote = xpcwire::decodeError(frame->error);
        pending.error(remote ? *remote : XPCRemoteError::messageRejected(m_serviceName, frame->op));
    }
}

void XPCConnection::onServiceEnded(const std::shared_ptr<Generation>& generation) {
    if (generation->ended)
        return;
    // Set, and m_current cleared, before anything else runs, so a callback caused by the close
    // finds the run ended and a message sent from the interruption handler starts a new process.
    generation->ended = true;
    if (m_current == generation)
        m_current.reset();
    generation->channel->close();
    if (generation->process) {
        // The channel may have failed while the process still runs (a bad frame): it can no longer be reached.
        if (generation->process->state() != QProcess::NotRunning) {
            generation->process->kill();
            m_retiring.push_back(generation->process);
        }
    }
    auto outstanding = std::move(generation->outstanding);
    // Called directly, while the errors below are queued, so the interruption handler runs before
    // the error handlers of the lost calls.
    if (!m_invalidated && m_interruptionHandler)
        m_interruptionHandler();
    failOutstanding(std::move(outstanding), XPCRemoteError::connectionInterrupted(m_serviceName));
}

void XPCConnection::failOutstanding(std::map<std::uint64_t, Pending> outstanding, const XPCRemoteError& error) {
    // The map is ordered by id, so the errors are posted in the order the calls were sent.
    for (auto& [id, pending] : outstanding)
        postError(std::move(pending.error), error);
}

void XPCConnection::invalidate() {
    if (m_invalidated)
        return;
    // Set first so that sendMessage() refuses from here on; a second invalidate() returns above
    // and does not report again.
    m_invalidated = true;
    std::map<std::uint64_t, Pending> outstanding;
    if (auto generation = std::exchange(m_current, nullptr)) {
        // Keeps the process's later exit from being reported as an interruption.
        generation->ended = true;
        outstanding = std::move(generation->outstanding);
        // The service ends itself when its end of the channel closes; one that does not is killed after a grace.
        generation->channel->close();
        if (auto* process = generation->process; process && process->state() != QProcess::NotRunning) {
            m_retiring.push_back(process);
            // On the way out after the application object has gone there is no event loop to run the grace;
            // the connection's end kills what still runs then.
            if (QAbstractEventDispatcher::instance(process->thread()))
                QTimer::singleShot(retireGrace, process, [process] {
                    if (process->state() != QProcess::NotRunning)
                        process->kill();
                });
        }
    }
    // Queued ahead of the errors below, so the invalidation handler runs before the error
    // handlers.
    if (auto handler = m_invalidationHandler)
        QMetaObject::invokeMethod(this, [handler] { handler(); }, Qt::QueuedConnection);
    failOutstanding(std::move(outstanding), XPCRemoteError::connectionInvalidated(m_serviceName));
}

} // namespace vlm
