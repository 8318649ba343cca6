#include "BetterStackLogging/BetterStack.h"

#include "DZInfo/DZInfoManager.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Platform.h"

#include <QString>

#include <cstdlib>
#include <unistd.h>

namespace vlm {

namespace {

constexpr double kSeconds1970To2001 = 978307200.0;

std::string hostName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return "unknown";
    return buf;
}

// Lines must travel as valid UTF-8; broken bytes become U+FFFD instead of losing the batch.
std::string validUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString(); }

} // namespace

std::string BetterStackConfig::configuredToken() {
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

std::size_t BetterStackShipper::bufferedLines() const {
    std::lock_guard lock(m_mutex);
    return m_unsent.size();
}

bool BetterStackShipper::sending() const {
    std::lock_guard lock(m_mutex);
    return m_inFlight;
}

void BetterStackShipper::startTimer() {
    std::weak_ptr<BetterStackShipper> weak = weak_from_this();
    m_timer = m_clock->scheduleRepeating(m_options.period, [weak] {
        if (auto self = weak.lock())
            self->flush();
    });
}

void BetterStackShipper::flush() {
    std::deque<BetterStackMessage> batch;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_unsent.empty() || m_inFlight)
            return;
        if (!m_options.send || m_config.token.empty()) {
            m_unsent.clear();
            return;
        }
        batch.swap(m_unsent);
        dropped = std::exchange(m_dropped, 0);
        m_inFlight = true;
    }
    if (dropped > 0)
        VLM_LOGW("BetterStack: dropped " + std::to_string(dropped) + " log lines while the log service did not accept them");
    send(std::move(batch));
}

QCoro::Task<void> BetterStackShipper::send(std::deque<BetterStackMessage> batch) {
    auto self = shared_from_this();
    auto body = nlohmann::json::array();
    for (const auto& m : batch)
        body.push_back(m.toJson());
    std::optional<std::string> failure;
    bool delivered = false;
    try {
        auto request = APIRequest::authorized(HTTPMethod::post, m_config.endpoint, m_config.token, body);
        auto core = std::make_shared<detail::ClientCore>(RequestTimeout::regular);
        auto sending = core->transfer(request.urlRequest(), {});
        auto result = co_await std::move(sending);
        delivered = result.status >= 200 && result.status < 300;
    } catch (const APIError& e) {
        failure = e.underlying() ? e.underlying()->description : e.errorDescription();
    } catch (const std::exception&) {
        // A batch that cannot be written is dropped.
        delivered = true;
    }
    {
        std::lock_guard lock(m_mutex);
        m_inFlight = false;
        if (!delivered) {
            // Back in front of anything logged meanwhile, so lines keep their order.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                m_unsent.push_front(std::move(*it));
            while (m_unsent.size() > m_options.maxBufferedLines) {
                m_unsent.pop_front();
                ++m_dropped;
            }
        }
    }
    if (failure)
        vlm::log::write(vlm::log::Error, "APIError.requestFailed " + *failure, "BetterStackAPIClient.cpp", "fetch(_:)", __LINE__);
}

void BetterStackLogger::write(const log::Message& message) {
    if (!formatter())
        return;
    if (auto shipper = m_shipper.lock())
        shipper->log(formatter()->format(message));
}

namespace {
std::mutex g_setupMutex;
std::shared_ptr<BetterStackShipper> g_shipper;
} // namespace

std::shared_ptr<BetterStackLogger> BetterStack::setup(BetterStackConfig config) {
    std::shared_ptr<BetterStackShipper> shipper;
    {
        std::lock_guard lock(g_setupMutex);
        if (!g_shipper) {
            auto dz = std::make_shared<DZInfoManager>(config.infoBundleId);
            g_shipper = std::make_shared<BetterStackShipper>(config, dz, Dependencies::get<ClockKey>(), BetterStackShipper::Options::forBuild());
            g_shipper->startTimer();
        }
        shipper = g_shipper;
    }
    auto logger = std::make_shared<BetterStackLogger>(shipper);
    logger->setFormatter(config.formatter);
    return logger;
}

std::shared_ptr<BetterStackShipper> BetterStack::shared() {
    std::lock_guard lock(g_setupMutex);
    return g_shipper;
}

} // namespace vlm
