/*
 * Turns each formatted log line into a stamped record, queues it under a mutex and posts the queue
 * as one JSON array when a repeating timer fires. A line travels from the logger's write() through
 * shared(), which builds the process's shipper on demand, into log(); flush() later moves the
 * whole queue into the send() coroutine, which puts it back if delivery fails. m_mutex guards the
 * queue, the dropped count and the in-flight state, and is released before anything is logged,
 * because a log line may re-enter log(). shared() yields a shipper only after setup() has stored a
 * configuration.
 */
#include "BetterStackLogging/BetterStack.h"

#include "DZInfo/DZInfoManager.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Platform.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace vlm {

namespace {

constexpr double kSeconds1970To2001 = 978307200.0;

std::string hostName() {
    char buf[256] = {};
    // A name that is too long may be cut without a terminator; offering one byte less than the
    // zeroed buffer holds keeps a final zero in place.
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return "unknown";
    return buf;
}

// Lines must travel as valid UTF-8; broken bytes become U+FFFD instead of losing the batch.
std::string validUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString(); }

} // namespace

std::string BetterStackConfig::configuredToken() {
    // A variable that is set but empty counts as absent, so the lookup goes on to the application
    // property.
    if (const char* env = std::getenv("VLM_BETTERSTACK_TOKEN"); env && *env)
        return env;
    return Bundle::application().string("BetterStackSourceToken").value_or("");
}

QUrl BetterStackConfig::defaultEndpoint() {
    if (const char* env = std::getenv("VLM_BETTERSTACK_URL"); env && *env)
        return QUrl(QString::fromUtf8(env));
    return QUrl(QString::fromStdString(Bundle::application().string("BetterStackIngestURL").value_or("https://in.logs.betterstack.com")));
}

nlohmann::json BetterStackMessage::toJson() const {
    return {{"message", message}, {"dz", dz}, {"computer", computer}, {"v", v}, {"dt", dt}};
}

BetterStackShipper::Options BetterStackShipper::Options::forBuild() {
    // Neither result names maxBufferedLines, so both keep its default of 10000.
    if (Build::isDebug)
        return {std::chrono::seconds(2), false};
    return {std::chrono::seconds(30), true};
}

std::string BetterStackShipper::identifierFor(const Bundle& bundle, const std::string& platformIdentifier) {
    auto variant = bundle.string("DistributionVariant");
    return variant && *variant == "Beta" ? platformIdentifier + ":b" : platformIdentifier;
}

BetterStackShipper::BetterStackShipper(BetterStackConfig config, std::shared_ptr<DZInfoProvider> dzInfo,
                                       std::shared_ptr<Clock> clock, Options options)
    : m_config(std::move(config)), m_dzInfo(std::move(dzInfo)), m_clock(std::move(clock)), m_options(options),
      m_computer(hostName()), m_identifier(identifierFor(Bundle::main(), Platform::identifier())) {}

BetterStackShipper::~BetterStackShipper() = default;

// Builds the record before taking the lock, so the UTF-8 repair and the dropzone lookup do not
// hold up other threads. The dropzone name is read for each line, so a rename shows from the next
// line on, while computer and identifier were fixed in the constructor. At 1714564830 s since
// 1970, dt becomes 736257630.
void BetterStackShipper::log(const std::string& text) {
    BetterStackMessage m{validUtf8(text), m_dzInfo ? m_dzInfo->loggingName() : "Unknown", m_computer, m_identifier,
                         secondsSince1970(m_clock->now()) - kSeconds1970To2001};
    std::lock_guard lock(m_mutex);
    m_unsent.push_back(std::move(m));
    while (m_unsent.size() > m_options.maxBufferedLines) {
        m_unsent.pop_front();
        ++m_dropped;
    }
}

// Lines in a running send are not counted: flush() has moved them out, and they count again only
// if send() puts them back.
std::size_t BetterStackShipper::bufferedLines() const {
    std::lock_guard lock(m_mutex);
    return m_unsent.size();
}

bool BetterStackShipper::sending() const {
    std::lock_guard lock(m_mutex);
    return m_inFlight;
}

void BetterStackShipper::startTimer() {
    // The timer is owned by the shipper, so a strong reference in its callback would form a cycle
    // and keep the shipper alive for good.
    std::weak_ptr<BetterStackShipper> weak = weak_from_this();
    m_timer = m_clock->scheduleRepeating(m_options.period, [weak] {
        if (auto self = weak.lock())
            self->flush();
    });
}

void BetterStackShipper::flush() {
    std::deque<BetterStackMessage> batch;
    std::size_t dropped = 0;
    CancellationToken token;
    {
        std::lock_guard lock(m_mutex);
        if (m_inFlight) {
            // A whole period was not enough: the batch goes back to the buffer and the next period sends it.
            if (m_sendCancel && !m_gaveUp) {
                // Cancelling only asks the transfer to stop; m_inFlight stays set until send()
                // finishes. The flag limits this to one cancel per send, however many periods that
                // takes.
                m_gaveUp = true;
                m_sendCancel->cancel();
            }
            return;
        }
        if (m_unsent.empty())
            return;
        if (!m_options.send || m_config.token.empty()) {
            m_unsent.clear();
            return;
        }
        // Queue and state change under one lock, so a line logged from here on lands in the
        // emptied queue and another flush() sees the send as running. Each send gets its own
        // cancellation source, because the last one may already be cancelled.
        batch.swap(m_unsent);
        dropped = std::exchange(m_dropped, 0);
        m_inFlight = true;
        m_gaveUp = false;
        m_sendCancel.emplace();
        token = m_sendCancel->token();
    }
    // Logged with the lock released: the warning can come back through a registered logger into
    // log(), which takes the same non-recursive mutex.
    if (dropped > 0)
        VLM_LOGW("BetterStack: dropped " + std::to_string(dropped) + " log lines while the log service did not accept them");
    send(std::move(batch), std::move(token));
}

QCoro::Task<void> BetterStackShipper::send(std::deque<BetterStackMessage> batch, CancellationToken token) {
    // flush() does not await this coroutine, so it holds its own reference; the members used after
    // co_await stay alive even if the other owners let go meanwhile.
    auto self = shared_from_this();
    auto body = nlohmann::json::array();
    for (const auto& m : batch)
        body.push_back(m.toJson());
    std::optional<std::string> failure;
    bool delivered = false;
    try {
        auto request = APIRequest::authorized(HTTPMethod::post, m_config.endpoint, m_config.token, body);
        auto core = std::make_shared<detail::ClientCore>(RequestTimeout::regular);
        auto sending = core->transfer(request.urlRequest(), token);
        auto result = co_await std::move(sending);
        // A status outside 200 to 299 leaves failure empty, so the batch goes back to the queue
        // without an error line.
        delivered = result.status >= 200 && result.status < 300;
    } catch (const APIError& e) {
        failure = e.underlying() ? e.underlying()->description : e.errorDescription();
        // The token belongs to m_sendCancel, which only flush() cancels, so a cancelled transfer
        // means that the period ran out.
        if (e.underlying() && e.underlying()->code == TransportError::Code::cancelled)
            failure = "The request timed out.";
    } catch (const std::exception&) {
        // A batch that cannot be written is dropped.
        delivered = true;
    }
    {
        std::lock_guard lock(m_mutex);
        m_inFlight = false;
        m_sendCancel.reset();
        if (!delivered) {
            // Back in front of anything logged meanwhile, so lines keep their order.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                m_unsent.push_front(std::move(*it));
            // Returned and new lines together can exceed the limit. With a limit of 3, three
            // returned lines and one new one make four; the oldest returned line goes and is
            // counted for the next warning.
            while (m_unsent.size() > m_options.maxBufferedLines) {
                m_unsent.pop_front();
                ++m_dropped;
            }
        }
    }
    // Written after unlocking, as in flush(); if it is shipped too, it queues behind the returned
    // batch.
    if (failure)
        vlm::log::write(vlm::log::Error, "APIError.requestFailed " + *failure, "BetterStackAPIClient.cpp", "fetch(_:)", __LINE__);
}

void BetterStackLogger::write(const log::Message& message) {
    if (!formatter())
        return;
    try {
        auto shipper = m_shipper.lock();
        // A logger made with a given shipper does not switch to the process's one when its own is
        // gone; its lines are then skipped.
        if (!shipper && !m_fixed) {
            shipper = BetterStack::shared();
            m_shipper = shipper;
        }
        if (shipper)
            shipper->log(formatter()->format(message));
    } catch (const std::exception& e) {
        // Shipping must never fail its caller; the line still reaches the other loggers.
        std::fprintf(stderr, "BetterStack: could not ship a log line: %s\n", e.what());
    }
}

namespace {

// Guards g_config and g_shipper. Once set, g_shipper is not replaced, so a later setup() affects
// only loggers made from then on.
std::mutex g_setupMutex;
std::optional<BetterStackConfig> g_config;
std::shared_ptr<BetterStackShipper> g_shipper;

// The dropzone settings that name the lines; a bundle identifier from a peer may be empty or unsafe.
std::shared_ptr<DZInfoProvider> dropzoneSettings(const std::optional<std::string>& bundleId) {
    std::shared_ptr<DZInfoManager> manager;
    try {
        manager = std::make_shared<DZInfoManager>(bundleId);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "BetterStack: %s; lines name this program's dropzone\n", e.what());
        try {
            manager = std::make_shared<DZInfoManager>(std::nullopt);
        } catch (const std::exception&) {
            // Without settings the shipper still works; log() then names the dropzone "Unknown".
            return nullptr;
        }
    }
    // Made on whichever thread logged first; it lives with the rest of the settings on the main thread.
    if (auto* app = QCoreApplication::instance(); app && manager->thread() != app->thread())
        manager->moveToThread(app->thread());
    return manager;
}

} // namespace

std::shared_ptr<BetterStackLogger> BetterStack::setup(BetterStackConfig config) noexcept {
    try {
        // Token and formatter are used before the move into g_config below, which leaves config
        // without them.
        log::addSecret(config.token);
        auto logger = std::make_shared<BetterStackLogger>();
        logger->setFormatter(config.formatter);
        std::lock_guard lock(g_setupMutex);
        g_config = std::move(config);
        return logger;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "BetterStack: setup failed: %s\n", e.what());
        // This logger is fixed to an empty shipper reference and has no formatter, so the caller
        // gets a usable object whose write() forwards nothing.
        return std::make_shared<BetterStackLogger>(std::weak_ptr<BetterStackShipper>());
    }
}

std::shared_ptr<BetterStackShipper> BetterStack::shared() {
    // Making the shipper reads the dropzone settings, which may log: that line comes back here through the
    // logger, so the lock is not held while making it, and this thread does not try again meanwhile.
    static thread_local bool making = false;
    std::optional<BetterStackConfig> config;
    {
        std::lock_guard lock(g_setupMutex);
        // While this thread is making the shipper, a nested call gets the still empty g_shipper,
        // and write() skips that line instead of recursing.
        if (g_shipper || !g_config || making)
            return g_shipper;
        config = g_config;
    }
    making = true;
    std::shared_ptr<BetterStackShipper> made;
    try {
        made = std::make_shared<BetterStackShipper>(*config, dropzoneSettings(config->infoBundleId),
                                                    Dependencies::get<ClockKey>(), BetterStackShipper::Options::forBuild());
    } catch (...) {
        // Without this reset a single failure would stop this thread from ever making the shipper.
        // The exception goes on to write(), which catches it.
        making = false;
        throw;
    }
    making = false;
    std::lock_guard lock(g_setupMutex);
    // Two threads may both have built a shipper. The first to get here wins; the other's is
    // discarded before its timer is started.
    if (g_shipper)
        return g_shipper;
    g_shipper = made;
    std::weak_ptr<BetterStackShipper> weak = made;
    postToMain([weak] {
        if (auto s = weak.lock())
            s->startTimer();
    });
    return made;
}

} // namespace vlm
