// A service for the transport's tests and benchmark. What it does with a request is named by the request's path
// (or render name): "/qr/<text>" replies the text, "/none" nothing, "/big/<n>" n bytes of text, "/pid" its process
// id, "/hang" never replies until cancelled, "/crash" dies, "/fail" replies an error, "/progress/<a,b,..>" reports
// those values and hangs, "/progress-reply/<a,b,..>" reports them and replies, "/report/<token>/<v>" reports v to
// the listener of the hanging request <token>, "/release/<token>/<text>" answers the hanging request <token>,
// "/cancelled/<token>" replies "yes" once a cancel message for <token> has arrived, "/freeze" stops serving for
// good (its main thread never returns to the event loop).
#include "VIDORA/XPCInterfaces.h"
#include "VIDORA/XPCServiceMain.h"
#include "VIDORA/XPCTaskRegistry.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>

#include <map>
#include <set>
#include <sstream>

#include <signal.h>
#include <unistd.h>

using namespace vlm;

namespace {

constexpr const char* domain = "XPCTestService";

// The caller must have checked the prefix first: the text is cut by length alone, and substr
// throws if the text is shorter than the prefix.
std::string after(const std::string& text, const std::string& prefix) {
    return text.substr(prefix.size());
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// "0.1,0.5" gives two values and an empty list gives none. An item that does not begin with a
// number makes stof throw.
std::vector<float> values(const std::string& list) {
    std::vector<float> out;
    std::stringstream stream(list);
    std::string item;
    while (std::getline(stream, item, ','))
        out.push_back(std::stof(item));
    return out;
}

// What is kept of a request that has not been answered, so that a later request can act on it:
// release answers it and report sends a value to its listener. report is empty for requests that
// have no listener.
struct Hanging {
    XPCTaskRegistry::Task task;
    CancellationToken::Registration onCancel;
    std::function<void(std::optional<std::string>)> release;
    std::function<void(float)> report;
};

// Serves both protocols with one set of path commands; main() picks which protocol is exposed. The
// QR calls go to text(), the analysis, render and portrait calls go to work(), and both use hang()
// for requests that stay open.
class TestService : public XPCVisionProtocol, public XPCRenderProtocol {
public:
    void fetchQRCodeFromVideo(const SecurePath& path, const std::string& token, XPCTextReply with) override {
        text(path.wrappedObject().string(), token, std::move(with));
    }
    void fetchQRCodeFromImage(const SecurePath& path, const std::string& token, XPCTextReply with) override {
        text(path.wrappedObject().string(), token, std::move(with));
    }
    void analyseVideo(const SecurePath& path, const SecurePath&, const std::string& token, const XPCListenerEndpoint& endpoint,
                      XPCErrorReply with) override {
        // The lambda holds its own copy of the listener proxy, so the proxy lives on in m_hanging
        // for later "/report/" requests after this call has returned.
        auto listener = XPCInterfaceOf<MonitoredProgressListener>::makeProxy(endpoint.connect());
        work(path.wrappedObject().string(), token, [listener](float v) { listener->reportProgress(v); }, std::move(with));
    }
    void analyseImage(const SecurePath& path, const SecurePath&, const std::string& token, XPCErrorReply with) override {
        work(path.wrappedObject().string(), token, nullptr, std::move(with));
    }
    void cancelVisionWork(const std::string& token) override { cancel(token); }
    // The render's name says what to do; "/echo-plan" replies the plan's step count and the format as an error
    // description, so a test can see what arrived.
    void exportRender(const std::string& name, const std::string& token, const SecurePath&, const SecureRenderPlan& plan,
                      const SecureRenderFormat& format, const SecureImageRenderConfig& config, const XPCListenerEndpoint& endpoint,
                      XPCErrorReply completion) override {
        if (name == "/echo-plan") {
            nlohmann::json echo = {{"plan", plan.wrappedObject().toJson()}, {"format", format.wrappedObject()},
                                   {"config", config.wrappedObject()}};
            return completion(XPCRemoteError(domain, 0, echo.dump()));
        }
        // The render service's refusal of a plan's music, as it gives it.
        if (name == "/refuse-music") {
            const auto& music = plan.wrappedObject().musicSource();
            return completion(XPCRemoteError("Corrabin", 5, "The music file cannot be played: " +
                                                                (music ? music->url.toLocalFile().toStdString() : "")));
        }
        auto listener = XPCInterfaceOf<ProgressListener>::makeProxy(endpoint.connect());
        work(name, token, [listener](float v) { listener->reportProgress(v); }, std::move(completion));
    }
    void cancelRender(const std::string& token) override { cancel(token); }
    // There is no token in this call, so a fixed one stands for it. "/release/portrait/x" can
    // therefore answer a portrait that hangs.
    void portratitise(const SecurePath& from, const SecurePath&, XPCErrorReply completion) override {
        work(from.wrappedObject().string(), "portrait", nullptr, std::move(completion));
    }

private:
    // The message is noted whether or not the registry knows the token, since "/cancelled/<token>"
    // asks whether the cancel arrived and not whether it stopped anything. Notes are never
    // removed.
    void cancel(const std::string& token) {
        m_cancelMessages.insert(token);
        m_registry.cancel(token);
    }

    // Files a request under its token in both m_hanging, for "/report/" and "/release/", and the
    // registry, for cancels.
    void hang(const std::string& token, std::function<void(std::optional<std::string>)> release, std::function<void()> onCancel,
              std::function<void(float)> report) {
        auto& entry = m_hanging[token];
        entry.task = std::make_shared<CancellationSource>();
        entry.release = std::move(release);
        entry.report = std::move(report);
        entry.onCancel = entry.task->token().onCancel(std::move(onCancel));
        // Filing comes last because add() cancels the task at once when its cancel arrived
        // earlier. With the callback already in place, such a request still gets its answer.
        m_registry.add(token, entry.task);
    }

    void text(const std::string& path, const std::string& token, XPCTextReply with) {
        if (startsWith(path, "/qr/"))
            return with(after(path, "/qr/"));
        if (startsWith(path, "/big/"))
            return with(std::string(std::stoul(after(path, "/big/")), 'x'));
        if (path == "/pid")
            return with(std::to_string(::getpid()));
        // SIGKILL cannot be caught, so the process ends without a reply or any cleanup.
        if (path == "/crash")
            ::kill(::getpid(), SIGKILL);
        // pause() returns after a handled signal, hence the loop around it.
        if (path == "/freeze")
            for (;;)
                ::pause();
        if (path == "/hang")
            return hang(token, with, [with] { with(std::nullopt); }, nullptr);
        if (startsWith(path, "/cancelled/"))
            return with(m_cancelMessages.count(after(path, "/cancelled/")) ? std::optional<std::string>("yes") : std::nullopt);
        // "/report/T1/0.5" leaves "T1/0.5", which splits at the first slash into the token T1 and
        // the value 0.5. A token that contains a slash could not be found this way.
        if (startsWith(path, "/report/") || startsWith(path, "/release/")) {
            const bool report = startsWith(path, "/report/");
            auto rest = after(path, report ? "/report/" : "/release/");
            auto slash = rest.find('/');
            auto it = m_hanging.find(rest.substr(0, slash));
            // No text means that no such request was filed, while "ok" below means that it was
            // found, even if it has no listener to report to.
            if (it == m_hanging.end())
                return with(std::nullopt);
            if (report && it->second.report)
                it->second.report(std::stof(rest.substr(slash + 1)));
            if (!report && it->second.release)
                it->second.release(rest.substr(slash + 1));
            return with("ok");
        }
        // "/none" ends here, as does any path that matched nothing above.
        with(std::nullopt);
    }

    // The counterpart of text() for calls that answer with an error or nothing. An empty optional
    // means success.
    void work(const std::string& path, const std::string& token, std::function<void(float)> report, XPCErrorReply with) {
        if (path == "/fail")
            return with(XPCRemoteError(domain, 1002, "The analysis failed."));
        // Lets these commands also arrive through a call that cannot carry text. The "ok" or its
        // absence is dropped, so the caller sees success either way.
        if (startsWith(path, "/report/") || startsWith(path, "/release/"))
            return text(path, token, [with](std::optional<std::string>) { with(std::nullopt); });
        if (path == "/crash")
            ::kill(::getpid(), SIGKILL);
        // Hangs until cancelled, then answers made; or never answers a cancel.
        if (path == "/made-when-cancelled" || path == "/deaf") {
            // "/deaf" keeps this empty callback, so a cancel leaves the request unanswered and
            // only "/release/" can still end it.
            std::function<void()> onCancel = [] {};
            if (path == "/made-when-cancelled")
                onCancel = [with] { with(std::nullopt); };
            return hang(token, [with](std::optional<std::string>) { with(std::nullopt); }, std::move(onCancel),
                        std::move(report));
        }
        // The two prefixes cannot be confused: after "/progress" one goes on with "-" and the
        // other with "/". The values are reported in order before any reply.
        const bool replies = startsWith(path, "/progress-reply/");
        if (replies || startsWith(path, "/progress/")) {
            for (float v : values(after(path, replies ? "/progress-reply/" : "/progress/")))
                if (report)
                    report(v);
            if (replies)
                return with(std::nullopt);
        } else if (path != "/hang") {
            // An unknown path counts as work that is done at once.
            return with(std::nullopt);
        }
        // "/hang" and "/progress/" arrive here. A release answers success and a cancel answers
        // error 3, so a test can tell the two endings apart.
        hang(token, [with](std::optional<std::string>) { with(std::nullopt); },
             [with] { with(XPCRemoteError(domain, 3, "The work was cancelled.")); }, std::move(report));
    }

    XPCTaskRegistry m_registry{Clock::live()};
    std::map<std::string, Hanging> m_hanging;
    std::set<std::string> m_cancelMessages;
};

} // namespace

#ifdef VLM_TEST_SERVICE_RENDER
constexpr const char* kUsage =
    "usage: xpctestrender (started as the render service by the transport's tests)";
#else
constexpr const char* kUsage =
    "usage: xpctestvision (started as the vision service by the transport's tests)";
#endif

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    // Has to exist before the service runs, as Qt's event loop depends on it.
    QCoreApplication app(argc, argv);
#ifdef VLM_TEST_SERVICE_RENDER
    // Each call of the factory makes a new TestService with its own hanging requests and cancel
    // notes.
    return runXPCService<XPCRenderProtocol>([] { return std::make_shared<TestService>(); });
#else
    return runXPCService<XPCVisionProtocol>([] { return std::make_shared<TestService>(); });
#endif
}
