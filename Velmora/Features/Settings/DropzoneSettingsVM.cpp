/*
 * Presents the provider's dropzone record as texts, file URLs and clip entries, reading it afresh
 * on each call and keeping no copy. A change notification from DZInfoManager becomes infoChanged,
 * after which bound properties read again. A reload runs the injected coroutine and raises
 * m_loading around it; that flag also alters the clip texts and hides the failure message, so each
 * switch of it emits infoChanged as well as loadingChanged.
 */
#include "Velmora/Features/Settings/DropzoneSettingsVM.h"

#include "DZInfo/DZInfoManager.h"
#include "Platform/Log/Log.h"
#include "TYAppKit/AttributedText.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/Endpoints.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

namespace vlm {

namespace {

// Only an absent value gets the placeholder; a present but empty string is shown empty.
QString text(const std::optional<std::string>& value, const char* absent) {
    return value ? QString::fromStdString(*value) : QString::fromLatin1(absent);
}

// The caller decides whether the file is readable; a path alone is not enough for a URL.
QString fileUrl(const std::optional<std::filesystem::path>& path, bool readable) {
    if (!path || !readable)
        return {};
    return QUrl::fromLocalFile(QString::fromStdString(path->string())).toString();
}

QVariantMap row(const char* title, const QString& value) {
    return {{QStringLiteral("title"), QString::fromLatin1(title)}, {QStringLiteral("value"), value}};
}

} // namespace

DropzoneSettingsVM::DropzoneSettingsVM(std::function<QCoro::Task<void>()> reload, QObject* parent)
    : QObject(parent), m_reload(std::move(reload)) {
    QPointer<DropzoneSettingsVM> self(this);
    // The callback holds a QPointer instead of this, so a notification that outlives the model
    // finds null and does nothing.
    m_observer = TYObserver::make(DZInfoManager::changedNotification, nullptr, [self](const Notification&) {
        if (self)
            emit self->infoChanged();
    });
}

// Returned by value, so a getter that calls it once builds its whole result from one record.
DZInfo DropzoneSettingsVM::info() const { return Dependencies::get<DZInfoProviderKey>()->info(); }

QVariantList DropzoneSettingsVM::rows() const {
    const auto i = info();
    const auto yesNo = [](bool v) { return v ? QStringLiteral("Yes") : QStringLiteral("No"); };
    return {row("Dropzone", text(i.name, "-Fetching-")),
            row("Account", text(i.accountName, "-Fetching-")),
            row("Allows unpaid uploads", yesNo(i.allowsUnpaidUploads)),
            row("Store enabled", yesNo(i.enabledMerchStore)),
            row("URL", i.url ? i.url->toString() : QStringLiteral("-Fetching-")),
            row("Email", text(i.contactEmail, "-not set-")),
            row("Phone", text(i.phoneNumber, "-not set-"))};
}

// A logo whose file does not read as an image counts as missing.
QString DropzoneSettingsVM::logoUrl() const {
    const auto i = info();
    return fileUrl(i.logoImagePath(LogoSize::large), i.logoImage(LogoSize::large).has_value());
}

QString DropzoneSettingsVM::smallLogoUrl() const {
    const auto i = info();
    return fileUrl(i.logoImagePath(LogoSize::small), i.logoImage(LogoSize::small).has_value());
}

QString DropzoneSettingsVM::outroLogoUrl() const {
    const auto i = info();
    return fileUrl(i.outroLogoPath(), i.outroLogoImage().has_value());
}

QString DropzoneSettingsVM::missingClipText(IdentityAsset asset) {
    // Stays empty for a value outside the enum.
    const char* name = "";
    switch (asset) {
    case IdentityAsset::intro: name = "Intro"; break;
    case IdentityAsset::introPortrait: name = "Portrait Intro"; break;
    case IdentityAsset::outro: name = "Outro"; break;
    case IdentityAsset::logo: name = "Logo"; break;
    case IdentityAsset::logoSmall: name = "Small Logo"; break;
    case IdentityAsset::outroLogo: name = "Outro Logo"; break;
    }
    return QStringLiteral("No %1 Video").arg(QString::fromLatin1(name));
}

QVariantList DropzoneSettingsVM::clips() const {
    const auto i = info();
    QVariantList out;
    // These three entries come in this order whether or not their files exist, so the list keeps
    // its length.
    for (const auto asset : {IdentityAsset::intro, IdentityAsset::introPortrait, IdentityAsset::outro}) {
        QString url;
        if (const auto it = i.identityAssets.find(asset); it != i.identityAssets.end()) {
            std::error_code ec;
            // The error_code overload answers false instead of throwing when the path cannot be
            // checked, so such a clip counts as missing.
            if (std::filesystem::exists(it->second.path, ec))
                url = QUrl::fromLocalFile(QString::fromStdString(it->second.path.string())).toString();
        }
        // A file wins over the loading state: /clips/a.mp4 shows "a.mp4" even during a reload.
        // Without a file the intro reads "Loading" while m_loading is set and "No Intro Video"
        // otherwise.
        const QString shown = !url.isEmpty() ? QUrl(url).fileName()
                              : m_loading    ? QStringLiteral("Loading")
                                             : missingClipText(asset);
        out.push_back(QVariantMap{{QStringLiteral("portrait"), asset == IdentityAsset::introPortrait},
                                  {QStringLiteral("url"), url},
                                  {QStringLiteral("text"), shown}});
    }
    return out;
}

QString DropzoneSettingsVM::managementUrl() const {
    return Dependencies::get<EndpointsKey>()->dropzoneManagement().toString();
}

QString DropzoneSettingsVM::managementNote() const {
    return linkedStyledText(QStringLiteral("This information can be updated on the Velmora website"),
                            QStringLiteral("the Velmora website"), managementUrl());
}

QString DropzoneSettingsVM::downloadFailure() const {
    // A record that has already come hides the failure of a later download, and a running reload
    // hides the previous failure until it ends.
    if (!waitingForInfo() || m_loading || !m_failure)
        return {};
    const auto failure = m_failure();
    return failure ? QStringLiteral("Couldn't download the dropzone info: %1").arg(QString::fromStdString(*failure))
                   : QString();
}

void DropzoneSettingsVM::reload() { reloadTask(); }

QCoro::Task<void> DropzoneSettingsVM::reloadTask() {
    // The flag is set before the first suspension, so a second call during a download returns here
    // and two downloads started by this model never overlap.
    if (!m_reload || m_loading)
        co_return;
    QPointer<DropzoneSettingsVM> self(this);
    m_loading = true;
    emit loadingChanged();
    emit infoChanged();
    try {
        auto task = m_reload();
        co_await std::move(task);
    } catch (const std::exception& e) {
        // Only logged here; the text for the user comes from m_failure. Execution goes on below,
        // so a failed download clears the loading flag too.
        VLM_LOGE(std::string("Failed to download dropzone info: ") + e.what());
    }
    // The model may have been destroyed during the await, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    // Cleared before the signals, because slots that read clips() or downloadFailure() in response
    // must see the finished state.
    self->m_loading = false;
    emit self->loadingChanged();
    emit self->infoChanged();
}

void DropzoneSettingsVM::signOut() { Dependencies::get<TokenProviderKey>()->signOut(); }

} // namespace vlm
