/*
 * Asks logind for an idle inhibitor and turns the answer into an owned file descriptor.
 * preventIdleSleep makes one blocking bus call, duplicates the descriptor in the reply and hands
 * the duplicate to an FdHold. No bus, a refusal or a failed duplication gives null, so callers
 * must accept a null hold. The key functions share one object per process for live use and another
 * for previews and tests.
 */
#include "Platform/Power/PowerAssertion.h"

#include "Platform/Log/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace vlm {

namespace {

// Sole owner of a valid descriptor. Closing it elsewhere too would let this destructor close an
// unrelated file that had been given the same number.
class FdHold final : public PowerAssertion::Hold {
public:
    explicit FdHold(int fd) : m_fd(fd) {}
    ~FdHold() override { ::close(m_fd); }

private:
    int m_fd;
};

// Holds nothing: every hold of the test and preview values.
class NoPowerAssertion final : public PowerAssertion {
public:
    std::unique_ptr<Hold> preventIdleSleep(const std::string&) override { return nullptr; }
};

} // namespace

std::unique_ptr<PowerAssertion::Hold> LogindPowerAssertion::preventIdleSleep(const std::string& reason) {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        VLM_LOGI("WakeLock: no system bus, running without an idle inhibitor: " + reason);
        return nullptr;
    }
    auto call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "Inhibit");
    call << QStringLiteral("idle") << QStringLiteral("Velmora") << QString::fromStdString(reason)
         << QStringLiteral("block");
    // Blocks the calling thread for up to five seconds; a timeout arrives as an invalid reply and
    // ends in null.
    QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 5000);
    if (!reply.isValid() || !reply.value().isValid()) {
        VLM_LOGI("WakeLock: logind refused an idle inhibitor (" + reply.error().message().toStdString() + "): " + reason);
        return nullptr;
    }
    // The descriptor object closes its copy when it goes; the hold keeps its own.
    const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    // The duplicate is close-on-exec, since a child program that inherited it would keep the lock
    // alive after the hold is gone.
    if (fd < 0)
        return nullptr;
    return std::make_unique<FdHold>(fd);
}

PowerAssertionKey::Value PowerAssertionKey::liveValue() {
    static const Value value = std::make_shared<LogindPowerAssertion>();
    return value;
}

PowerAssertionKey::Value PowerAssertionKey::previewValue() {
    static const Value value = std::make_shared<NoPowerAssertion>();
    return value;
}

PowerAssertionKey::Value PowerAssertionKey::testValue() { return previewValue(); }

} // namespace vlm
