// The transport against real processes that misbehave: hostile frames sent to the service programs over their
// channel, broken frames from a service to the application side, and services whose application goes away.
// Waiting is bounded by monotonic deadlines; the tests wait on the processes' own file descriptors.
#include "VIDORA/XPCClient.h"

#include "VIDORA/tests/service/RawFrames.h"
#include "tests/support/CrashRecords.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>

#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace vlm;
using namespace std::chrono_literals;

namespace {

// A service program's start and end: on two loaded cores beside other tests a start alone took over 20 s.
constexpr std::chrono::milliseconds processDeadline = test::patientWait;

// Waits until fd is readable or hung up, for what is left of deadline.
bool pollUntil(int fd, const QDeadlineTimer& deadline) {
    for (;;) {
        const auto left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Whether the process pid has ended (a zombie counts) before the deadline; waits on a pidfd, so no sleeping.
bool endsBefore(pid_t pid, const QDeadlineTimer& deadline) {
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return errno == ESRCH;
    const bool ended = pollUntil(pidfd, deadline);
    ::close(pidfd);
    return ended;
}

// A service program started the way the application starts it: one end of a socket pair as fd 3.
class ServiceProcess {
public:
    explicit ServiceProcess(const std::filesystem::path& program) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        m_channel = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.emplace_back("VLM_XPC_FD=3");
        env.emplace_back("XPC_SERVICE_NAME=com.TessalySoftware.Velmora." + program.filename().string());
        env.emplace_back("XDG_STATE_HOME=" + m_state.path().string());
        env.emplace_back("XDG_DATA_HOME=" + m_state.path().string());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    ~ServiceProcess() {
        if (m_channel >= 0)
            ::close(m_channel);
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }
    // Its XDG_STATE_HOME: its logs are in the folder of its program's name.
    const std::filesystem::path& stateFolder() const { return m_state.path(); }
    // Writes what it can of bytes; a service that closes its end early stops the writing.
    void write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto n = ::send(m_channel, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += std::size_t(n);
        }
    }
    void closeChannel() {
        ::close(m_channel);
        m_channel = -1;
    }
    // The service's end of the channel closed: reads to the end of what it sent.
    bool channelEnds(const QDeadlineTimer& deadline) {
        char buffer[4096];
        for (;;) {
            if (!pollUntil(m_channel, deadline))
                return false;
            const auto n = ::read(m_channel, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return false;
        }
    }
    // The service sent something before the deadline.
    bool answers(const QDeadlineTimer& deadline) {
        char buffer[4096];
        while (pollUntil(m_channel, deadline)) {
            const auto n = ::read(m_channel, buffer, sizeof buffer);
            if (n > 0)
                return true;
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return false;
        }
        return false;
    }
    // The exit status once the process has ended before the deadline.
    std::optional<int> status(const QDeadlineTimer& deadline) {
        if (!endsBefore(m_pid, deadline))
            return std::nullopt;
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid)
            return std::nullopt;
        m_reaped = true;
        return status;
    }

private:
    test::TempDir m_state;
    pid_t m_pid = -1;
    int m_channel = -1;
    bool m_reaped = false;
};

std::filesystem::path serviceProgram(const std::string& name) {
    if (name.rfind("xpc", 0) == 0)
        return std::filesystem::path(VLM_XPC_TEST_SERVICE_DIR) / name;
    return std::filesystem::path(VLM_SERVICE_PROGRAM_DIR) / name;
}

const char* const servicePrograms[] = {"corrabin", "mirelet", "xpctestvision"};

} // namespace

TEST(XPCServiceProcess, HostileFramesEndTheConnectionAndTheServiceExitsCleanly) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"numeric type", rawframe::bytes(R"({"t":1})")},
        {"text id", rawframe::bytes(R"({"t":"call","id":"7","op":"x","args":[]})")},
        {"numeric op", rawframe::bytes(R"({"t":"call","id":7,"op":5,"args":[]})")},
        {"array op of a one-way message", rawframe::bytes(R"({"t":"send","op":["x"],"args":[]})")},
        {"object args", rawframe::bytes(R"({"t":"send","op":"x","args":{"0":1}})")},
        {"a reply sent to a service", rawframe::bytes(R"({"t":"reply","id":1,"args":[]})")},
        {"1,000,000 levels in args", rawframe::bytes(R"({"t":"call","id":1,"op":"x","args":)" + rawframe::nested(1'000'000) + "}")},
        {"100,000 levels", rawframe::bytes(rawframe::nested(100'000))},
        {"over the frame limit", rawframe::bytes(R"({"t":"send","op":"x","args":[")" + std::string(5u << 20, 'x') + R"("]})")},
        {"declared over the frame limit", rawframe::bytes("").replace(0, 4, std::string{char(0x10), 0, 0, 0})},
    };
    for (const char* program : servicePrograms) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program) + ": " + c.name);
            ServiceProcess service(serviceProgram(program));
            service.write(c.bytes);
            QDeadlineTimer deadline(processDeadline);
            EXPECT_TRUE(service.channelEnds(deadline));
            auto status = service.status(deadline);
            ASSERT_TRUE(status) << "the service did not exit";
            EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        }
    }
}

TEST(XPCServiceProcess, ServiceExitsWhenItsChannelCloses) {
    for (const char* program : servicePrograms) {
        SCOPED_TRACE(program);
        ServiceProcess service(serviceProgram(program));
        // A well-formed message first: the service is serving, then its application goes.
        service.write(rawframe::bytes(R"({"t":"send","op":"cancelVisionWorkWithCancellationToken:","args":[{"type":"string","value":"x"}]})"));
        service.closeChannel();
        auto status = service.status(QDeadlineTimer(processDeadline));
        ASSERT_TRUE(status) << "the service outlived its channel";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
}

// A service that a fatal signal ends leaves the signal and the stack in its log: a test whose service went, or
// staff reading the log, can tell where it was.
TEST(XPCServiceProcess, AServiceEndedByAFatalSignalLeavesItsStackInItsLog) {
    for (const std::string program : {"corrabin", "mirelet"}) {
        SCOPED_TRACE(program);
        ServiceProcess service(serviceProgram(program));
        // Serving: its answer to a call comes from its event loop, which runs after the handler is set.
        service.write(rawframe::bytes(R"({"t":"call","id":1,"op":"noSuchOperation","args":[]})"));
        QDeadlineTimer deadline(processDeadline);
        ASSERT_TRUE(service.answers(deadline));
        ASSERT_EQ(::kill(service.pid(), SIGSEGV), 0);
        const auto status = service.status(deadline);
        ASSERT_TRUE(status) << "the service outlived its signal";
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's handler takes the signal on from ours and ends the process its own way.
        EXPECT_TRUE(WIFSIGNALED(*status) || (WIFEXITED(*status) && WEXITSTATUS(*status) != 0));
#else
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV);
#endif
        const auto records = test::crashRecords(service.stateFolder() / program);
        EXPECT_TRUE(records.starts_with("E! [TYLogging] " + program +
                                        " ended by signal 11 (Segmentation fault); the stack:\n"))
            << records;
        EXPECT_NE(records.find("/" + program + "("), std::string::npos) << "no frame of the program itself";
        EXPECT_NE(records.find("\nEnd of the stack\n"), std::string::npos) << records;
    }
}

TEST(XPCServiceProcess, ServicesDoNotOutliveAKilledApplication) {
    struct Case {
        const char* service;
        const char* path;
    };
    // A frozen service never sees its channel close; it must go all the same.
    const Case cases[] = {{"corrabin", "/qr/x"}, {"mirelet", "/qr/x"}, {"xpctestvision", "/freeze"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.path);
        const auto dir = serviceProgram(c.service).parent_path();
        QProcess application;
        application.setProgram(QString::fromStdString((std::filesystem::path(VLM_XPC_TEST_SERVICE_DIR) / "xpcfakeapp").string()));
        test::TempDir state;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_STATE_HOME", QString::fromStdString(state.path().string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString(state.path().string()));
        application.setProcessEnvironment(environment);
        application.setArguments({QString::fromStdString(dir.string()),
                                  QString::fromStdString(std::string("com.TessalySoftware.Velmora.") + c.service), c.path});
        application.start();
        ASSERT_TRUE(application.waitForStarted(int(processDeadline.count())));
        QDeadlineTimer deadline(processDeadline);
        pid_t service = 0;
        while (service == 0 && !deadline.hasExpired()) {
            if (!application.canReadLine()) {
                application.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
                continue;
            }
            const auto line = application.readLine().trimmed();
            if (line.startsWith("service pid "))
                service = pid_t(line.mid(12).toLongLong());
        }
        ASSERT_GT(service, 0);
        EXPECT_EQ(::kill(service, 0), 0);
        ::kill(pid_t(application.processId()), SIGKILL);
        ASSERT_TRUE(application.waitForFinished(int(processDeadline.count())));
        const bool gone = endsBefore(service, QDeadlineTimer(processDeadline));
        if (!gone)
            ::kill(service, SIGKILL);
        EXPECT_TRUE(gone) << c.service << " outlived its application";
    }
}

// An application that quits: its connections go after the application object, when no event loop is left to
// run a timer. The service still ends, and nothing asks for a timer on the way.
TEST(XPCServiceProcess, AConnectionEndedAfterTheApplicationEndsItsServiceQuietly) {
    QProcess application;
    application.setProgram(QString::fromStdString((std::filesystem::path(VLM_XPC_TEST_SERVICE_DIR) / "xpcfakeapp").string()));
    application.setArguments({VLM_XPC_TEST_SERVICE_DIR, "com.TessalySoftware.Velmora.XPCTestVision", "/qr/x", "--end"});
    application.start();
    ASSERT_TRUE(application.waitForStarted(int(processDeadline.count())));
    ASSERT_TRUE(application.waitForFinished(int(processDeadline.count())));
    EXPECT_EQ(application.exitCode(), 0);
    const auto out = application.readAllStandardOutput().toStdString();
    const auto at = out.find("service pid ");
    ASSERT_NE(at, std::string::npos) << out;
    const pid_t service = pid_t(std::stol(out.substr(at + 12)));
    ASSERT_GT(service, 0);
    const bool gone = endsBefore(service, QDeadlineTimer(processDeadline));
    if (!gone)
        ::kill(service, SIGKILL);
    EXPECT_TRUE(gone);
    const auto errors = application.readAllStandardError().toStdString();
    EXPECT_EQ(errors.find("startTimer"), std::string::npos) << errors;
}

namespace {

const std::string hostileName = "com.TessalySoftware.Velmora.XPCHostile";

QCoro::Task<std::optional<std::string>> hostileCall(XPCClient<XPCVisionProtocol>& client, std::string kind) {
    std::function<void(XPCVisionProtocol&, std::function<void(std::optional<std::string>)>)> call =
        [kind](XPCVisionProtocol& proxy, std::function<void(std::optional<std::string>)> reply) {
            proxy.fetchQRCodeFromImage(SecurePath(std::filesystem::path("/x")), kind, std::move(reply));
        };
    auto task = client.performReturningCall<std::optional<std::string>>(30, std::move(call));
    co_return co_await std::move(task);
}

} // namespace

TEST(XPCServiceProcess, BrokenFramesFromAServiceEndItsConnectionAndFailItsCalls) {
    const char* const kinds[] = {"numeric-type",      "no-type",    "text-id",    "negative-id",         "object-args",
                                 "numeric-op",        "text-endpoint", "numeric-listener-op", "call-from-service",
                                 "deep-args",         "deep-frame", "over-limit"};
    test::LogCapture logs;
    XPCClientOptions options;
    options.serviceDirectory = VLM_XPC_TEST_SERVICE_DIR;
    XPCClient<XPCVisionProtocol> client(hostileName, options);
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        std::exception_ptr error;
        std::optional<std::string> value;
        bool done = false;
        auto runner = [](XPCClient<XPCVisionProtocol>& c, std::string k, std::exception_ptr& e, std::optional<std::string>& v,
                         bool& d) -> QCoro::Task<void> {
            try {
                auto call = hostileCall(c, k);
                v = co_await std::move(call);
            } catch (...) {
                e = std::current_exception();
            }
            d = true;
        }(client, kind, error, value, done);
        test::spinUntil([&] { return done; }, processDeadline);
        ASSERT_TRUE(done) << "the call never ended";
        ASSERT_TRUE(error) << "a broken answer was taken as a reply";
        try {
            std::rethrow_exception(error);
        } catch (const XPCError& e) {
            EXPECT_EQ(e, XPCError::connectionInterrupted);
        } catch (...) {
            ADD_FAILURE() << "unexpected error";
        }
        // The connection to that process is over; the next call starts a fresh one that answers.
        auto good = test::run(hostileCall(client, "good:fine"));
        EXPECT_EQ(good, "fine");
    }
}
