/*
 * Converts the account's settings record to and from JSON and runs the loader that fetches it. A
 * key change or timer tick starts downloadInfo, which wraps download: that takes the token, awaits
 * the client and hands a new or forced reply to setDropzone, which updates memory, cache and
 * observers in that order. The next loader reads the cached text back through the same
 * conversions, so the two must stay a matched pair.
 */
#include "VLMAPI/Dropzone.h"

#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/WeakTimer.h"
#include "TYObserver/TYObserver.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/WebEnum.h"
#include "VLMHelpers/UserDefaults.h"

namespace vlm {

namespace {
std::string urlText(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

// An unset address leaves its key out of the object, so reading it back gives an unset optional
// again.
void setUrl(JsonWriter& w, const char* field, const std::optional<QUrl>& url) {
    if (url)
        w.set(field, urlText(*url));
}
} // namespace

DZInfo Dropzone::basicDZInfo() const {
    DZInfo info = DZInfo::make(false, name);
    info.accountName = accountName;
    info.url = url;
    info.whatsappUsersGroupUrl = whatsappUsersGroupUrl;
    info.allowsUnpaidUploads = allowUploadUnpaid;
    info.allowsVipUpgrade = allowVipUpgrade;
    info.enabledMerchStore = enabledMerchStore;
    info.comboDisplayName = comboDisplayName;
    info.phoneNumber = phoneNumber;
    info.contactEmail = contactEmail;
    info.displayEmailAddresses = displayEmailAddresses;
    info.editExpectsSelfieLanding = editExpectsSelfieLanding;
    info.editUsesSlowmo = editUsesSlowmo;
    info.uploadResolution = uploadResolution;
    info.audioMixStyle = audioMixStyle;
    info.encourage43Filming = encourage43Filming;
    info.maxInterviewOverride = maxInterviewOverride;
    info.tvAutoplayVolume = tvAutoplayVolume;
    info.tvManualplayVolume = tvManualplayVolume;
    info.tvPreviewDisplay = tvPreviewDisplay;
    // The record's tvAdvertUrls, logo and clip addresses are not carried over; a caller that needs
    // them must read the record itself.
    info.tvAdverts = {};
    info.identityAssets = {};
    info.customLandscapeOutroLength = std::nullopt;
    info.customPortraitOutroLength = std::nullopt;
    return info;
}

Dropzone Dropzone::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "Dropzone");
    Dropzone d;
    d.id = r.required<std::int64_t>("id");
    d.name = r.shownText("name");
    // Needs d.name read first. A record with name "North" and no accountName gets "North" for
    // both, and toJson then writes the filled-in value.
    d.accountName = r.optionalShownText("accountName").value_or(d.name);
    d.url = r.required<QUrl>("url");
    d.whatsappUsersGroupUrl = r.optional<QUrl>("whatsappUsersGroupUrl");
    d.phoneNumber = r.optionalShownText("phoneNumber");
    d.contactEmail = r.optionalShownText("contactEmail");
    d.allowUploadUnpaid = r.required<bool>("allowUploadUnpaid");
    d.allowVipUpgrade = r.required<bool>("allowVipUpgrade");
    d.allowAutoApprove = r.required<bool>("allowAutoApprove");
    d.enabledMerchStore = r.required<bool>("enabledMerchStore");
    d.comboDisplayName = r.shownText("comboDisplayName");
    d.logoUrl = r.optional<QUrl>("logoUrl");
    d.watermarkLogoUrl = r.optional<QUrl>("watermarkLogoUrl");
    d.outroLogoUrl = r.optional<QUrl>("outroLogoUrl");
    d.introClipUrl = r.optional<QUrl>("introClipUrl");
    d.outroClipUrl = r.optional<QUrl>("outroClipUrl");
    d.introPortraitClipUrl = r.optional<QUrl>("introPortraitClipUrl");
    d.displayEmailAddresses = r.required<bool>("displayEmailAddresses");
    d.editExpectsSelfieLanding = r.required<bool>("editExpectsSelfieLanding");
    d.editUsesSlowmo = r.required<bool>("editUsesSlowmo");
    d.uploadResolution = requiredEnum<Resolution>(r, "uploadResolution");
    d.audioMixStyle = requiredEnum<AudioMixStyle>(r, "audioMixStyle");
    // A missing key counts as true, matching the member's own default.
    d.encourage43Filming = r.optional<bool>("encourage43Filming").value_or(true);
    d.maxInterviewOverride = r.optional<double>("maxInterviewOverride");
    d.tvPreviewDisplay = requiredEnum<TvPreviewDisplay>(r, "tvPreviewDisplay");
    d.tvAutoplayVolume = r.required<std::int64_t>("tvAutoplayVolume");
    d.tvManualplayVolume = r.required<std::int64_t>("tvManualplayVolume");
    d.tvAdvertUrls = r.required<std::vector<QUrl>>("tvAdvertUrls");
    d.createdAt = r.required<Date>("createdAt");
    d.updatedAt = r.required<Date>("updatedAt");
    return d;
}

// Every field here must be read by fromJson under the same key. A field left out would return from
// the cache at its default, and the next unforced download could then take an unchanged record for
// a new one.
nlohmann::json Dropzone::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("id", id);
    w.set("name", name);
    w.set("accountName", accountName);
    w.set("url", urlText(url));
    setUrl(w, "whatsappUsersGroupUrl", whatsappUsersGroupUrl);
    w.setOptional("phoneNumber", phoneNumber);
    w.setOptional("contactEmail", contactEmail);
    w.set("allowUploadUnpaid", allowUploadUnpaid);
    w.set("allowVipUpgrade", allowVipUpgrade);
    w.set("allowAutoApprove", allowAutoApprove);
    w.set("enabledMerchStore", enabledMerchStore);
    w.set("comboDisplayName", comboDisplayName);
    setUrl(w, "logoUrl", logoUrl);
    setUrl(w, "watermarkLogoUrl", watermarkLogoUrl);
    setUrl(w, "outroLogoUrl", outroLogoUrl);
    setUrl(w, "introClipUrl", introClipUrl);
    setUrl(w, "outroClipUrl", outroClipUrl);
    setUrl(w, "introPortraitClipUrl", introPortraitClipUrl);
    w.set("displayEmailAddresses", displayEmailAddresses);
    w.set("editExpectsSelfieLanding", editExpectsSelfieLanding);
    w.set("editUsesSlowmo", editUsesSlowmo);
    w.set("uploadResolution", enumString(uploadResolution));
    w.set("audioMixStyle", enumString(audioMixStyle));
    w.set("encourage43Filming", encourage43Filming);
    w.setOptional("maxInterviewOverride", maxInterviewOverride);
    w.set("tvPreviewDisplay", enumString(tvPreviewDisplay));
    w.set("tvAutoplayVolume", tvAutoplayVolume);
    w.set("tvManualplayVolume", tvManualplayVolume);
    auto adverts = nlohmann::json::array();
    for (const auto& u : tvAdvertUrls)
        adverts.push_back(urlText(u));
    w.set("tvAdvertUrls", adverts);
    w.setDate("createdAt", createdAt);
    w.setDate("updatedAt", updatedAt);
    return w.take();
}

DropzoneResponse DropzoneResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {r.required<Dropzone>("dropzone")};
}

namespace {

std::optional<Dropzone> readCached(UserDefaults& suite) {
    auto stored = suite.stored(DropzoneLoader::defaultsKey);
    if (!stored)
        return std::nullopt;
    try {
        return Dropzone::fromJson(nlohmann::json::parse(stored->toString().toStdString()), JsonCoding::plain());
    } catch (const std::exception&) {
        // An entry that no longer parses or decodes counts as no cache, so constructing the loader
        // doesn't fail on it. The entry stays stored until setDropzone replaces or removes it.
        return std::nullopt;
    }
}

// Callers drop the returned task: a QCoro task starts at once and runs on without its handle. The
// loader is taken by value so that the coroutine frame keeps it alive until the download ends. By
// then downloadInfo has recorded the failure, which is why dropping the exception here loses no
// information.
QCoro::Task<void> downloadDiscardingErrors(std::shared_ptr<DropzoneLoader> loader, bool force) {
    try {
        auto download = loader->downloadInfo(force);
        co_await std::move(download);
    } catch (const std::exception&) {
    }
}

} // namespace

DropzoneLoader::DropzoneLoader() : m_suite(Dependencies::get<DefaultsProviderKey>()) {
    // Read in the body because m_dropzone is declared before m_suite and would be initialised
    // before the suite exists. Assigning the member directly also avoids rewriting the cache and
    // posting dzUpdated.
    m_dropzone = readCached(*m_suite);
}

DropzoneLoader::~DropzoneLoader() = default;

std::shared_ptr<DropzoneLoader> DropzoneLoader::make() {
    auto loader = std::make_shared<DropzoneLoader>();
    // Observing can't begin in the constructor: weak_from_this yields an empty pointer until a
    // shared_ptr owns the object.
    loader->start();
    return loader;
}

void DropzoneLoader::start() {
    // The loader owns both the observer and the timer, so a strong capture in their callbacks
    // would form a cycle and keep it alive for good.
    std::weak_ptr<DropzoneLoader> weak = weak_from_this();
    m_apiKeyObserver = TYObserver::make(AccountVM::apiKeyDidChange, nullptr, [weak](const Notification&) {
        if (auto self = weak.lock())
            self->apiKeyChanged();
    });
    m_dzUpdateTimer = WeakTimer::scheduledTimer(
        900, true,
        [weak] {
            // Unforced, so a tick that brings back the same record neither rewrites the cache nor
            // posts dzUpdated.
            if (auto self = weak.lock())
                downloadDiscardingErrors(self, false);
        },
        Dependencies::get<ClockKey>());
}

// With a token present the download is forced, so observers hear dzUpdated after a key change even
// if the record equals the one held. Without a token the record and its cached copy are dropped at
// once, with no request.
void DropzoneLoader::apiKeyChanged() {
    if (Dependencies::get<TokenProviderKey>()->token())
        downloadDiscardingErrors(shared_from_this(), true);
    else
        setDropzone(std::nullopt);
}

void DropzoneLoader::setDropzone(std::optional<Dropzone> dropzone) {
    m_dropzone = std::move(dropzone);
    if (m_dropzone)
        m_suite->store(defaultsKey, QString::fromStdString(m_dropzone->toJson(JsonCoding::plain()).dump()));
    else
        m_suite->remove(defaultsKey);
    // Posted last, so an observer that calls dropzone() or reads the suite finds the new state.
    // The object is the loader while a record is held and null after a removal.
    postNotification(dzUpdated, m_dropzone ? this : nullptr);
}

// Holds the error back until the outcome is recorded and announced, then passes it on. When a
// record was accepted, dzUpdated comes before downloadFinished, and during dzUpdated lastFailure()
// still tells of the previous download.
QCoro::Task<void> DropzoneLoader::downloadInfo(bool force) {
    // Keeps the loader alive across the suspension, even if the caller lets go of it meanwhile.
    auto self = shared_from_this();
    std::exception_ptr error;
    try {
        auto downloading = download(force);
        co_await std::move(downloading);
    } catch (...) {
        error = std::current_exception();
    }
    // A success clears the sentence left by an earlier failure.
    m_lastFailure = error ? std::optional(errorDescription(error)) : std::nullopt;
    postNotification(downloadFinished, this);
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> DropzoneLoader::download(bool force) {
    auto self = shared_from_this();
    auto tokenProvider = Dependencies::get<TokenProviderKey>();
    auto token = tokenProvider->token();
    if (!token)
        throw Fail(Fail::Case::noToken);
    auto request = APIRequest::authorized(HTTPMethod::get, Dependencies::get<EndpointsKey>()->dropzone(), *token);
    APIClient<DropzoneResponse> client(RequestTimeout::regular);
    std::weak_ptr<TokenProvider> weakTokens = tokenProvider;
    // Run by the client for an unauthorized reply. The sign-out is queued to the main thread, and
    // the weak pointer keeps a pending request from prolonging the provider's life.
    std::function<void()> onUnauthorized = [weakTokens] {
        postToMain([weakTokens] {
            if (auto t = weakTokens.lock())
                t->signOut();
        });
    };
    auto fetching = client.fetch(request, false, std::move(onUnauthorized));
    auto reply = co_await std::move(fetching);
    // The comparison takes in every field, so a new updatedAt alone counts as a change. m_dropzone
    // is read after the await and is therefore the value held when the reply arrives, not when the
    // request left.
    if (!force && m_dropzone && *m_dropzone == reply.dropzone)
        co_return;
    setDropzone(std::move(reply.dropzone));
}

} // namespace vlm
