/*
 * Answers each notice box's questions by reading its source or setting at the moment of the call,
 * so nothing is cached here. Change signals from the two settings and the connected sources are
 * all merged into the single changed signal, on which the view reads its bound properties again.
 * Any source may be null, and its box then stays hidden or shows a neutral value. The support link
 * feeds both a property and the QR code image.
 */
#include "Velmora/Features/Info/InfoBoxesVM.h"

#include "DZInfo/DZInfoManager.h"
#include "Platform/Imaging/TextDrawing.h"
#include "TYAppKit/AttributedText.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/Endpoints.h"
#include "VLMHelpers/Defaults.h"

#include <QUuid>

namespace vlm {

InfoBoxesVM::InfoBoxesVM(Sources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_pauseUploads(DefaultsBinding::make(Defaults::pauseUploads, this)),
      m_vidServerEnabled(DefaultsBinding::make(Defaults::vidServerEnabled, this)) {
    // The bindings serve only as change signals here; the getters read the settings themselves.
    connect(m_pauseUploads, &DefaultsBinding::valueChanged, this, &InfoBoxesVM::changed);
    connect(m_vidServerEnabled, &DefaultsBinding::valueChanged, this, &InfoBoxesVM::changed);
    if (m_sources.music)
        connect(m_sources.music, &MusicDownloader::countersChanged, this, &InfoBoxesVM::changed);
    if (m_sources.status)
        connect(m_sources.status, &StatusVM::overallStatusChanged, this, &InfoBoxesVM::changed);
    if (m_sources.permissions)
        connect(m_sources.permissions, &PermissionsVM::removableVolumeAccessChanged, this, &InfoBoxesVM::changed);
    if (m_sources.imports)
        connect(m_sources.imports, &ImportListVM::importsChanged, this, &InfoBoxesVM::changed);
}

QString InfoBoxesVM::musicText() const {
    if (!m_sources.music)
        return {};
    return QStringLiteral("%1 of %2").arg(m_sources.music->downloaded()).arg(m_sources.music->toDownload());
}

double InfoBoxesVM::musicProgress() const { return m_sources.music ? m_sources.music->progress() : 0.0; }

bool InfoBoxesVM::uploadsPaused() const { return Defaults::pauseUploads.read(); }

// The box is not told directly: the written setting comes back through m_pauseUploads as changed.
void InfoBoxesVM::enableUploads() { Defaults::pauseUploads.write(false); }

bool InfoBoxesVM::statusVisible() const {
    // Without a status source there is no warning, so a missing source counts as ok.
    return m_sources.status && m_sources.status->overallStatus() != StatusLevel::ok;
}

QString InfoBoxesVM::statusColour() const {
    // Every level but error gives orange, ok included, so the colour means something only while
    // statusVisible() is true.
    return m_sources.status && m_sources.status->overallStatus() == StatusLevel::error ? QStringLiteral("red")
                                                                                       : QStringLiteral("orange");
}

bool InfoBoxesVM::volumesRowVisible() const {
    return m_sources.permissions && m_sources.permissions->removableVolumeAccess() == RemovableVolumeAccess::denied;
}

bool InfoBoxesVM::localNetworkRowVisible() const {
    // The callback may be empty, and calling an empty std::function throws; unknown stands in and
    // keeps the row hidden.
    const auto bonjour = m_sources.bonjour ? m_sources.bonjour() : BonjourStatus::unknown;
    return Defaults::vidServerEnabled.read() && bonjour == BonjourStatus::failed;
}

QString InfoBoxesVM::importsTitle() const {
    const bool processing = m_sources.imports && m_sources.imports->isProcessingImports();
    return processing ? QStringLiteral("Processing Imports") : QStringLiteral("Please Split Imports");
}

// Uses the same test as importsTitle(), so that title and symbol switch together.
QString InfoBoxesVM::importsSymbol() const {
    const bool processing = m_sources.imports && m_sources.imports->isProcessingImports();
    return processing ? QStringLiteral("gear") : QStringLiteral("folder.fill.badge.questionmark");
}

QString InfoBoxesVM::supportGroupUrl() const {
    // A missing link becomes an empty string, which in turn makes supportQrCode() return a null
    // image.
    const auto url = Dependencies::get<DZInfoProviderKey>()->info().whatsappUsersGroupUrl;
    return url ? url->toString() : QString();
}

QString InfoBoxesVM::computerId() const {
    return Defaults::computerId.read().toString(QUuid::WithoutBraces).toUpper();
}

QVariantList InfoBoxesVM::helpLinks() const {
    const auto docs = Dependencies::get<EndpointsKey>()->docs().toString();
    // Each page name is appended after a slash, so "storyboards" becomes the docs address plus
    // "/storyboards"; the docs address must not end in a slash itself, or there would be two.
    auto link = [&](const char* title, const char* symbol, const char* page) {
        const QString url = docs + "/" + page;
        return QVariantMap{{"title", title}, {"symbol", symbol}, {"url", url},
                           {"text", linkedStyledText(QString::fromUtf8(title), QString::fromUtf8(title), url)}};
    };
    return {link("Video Tutorials", "play.tv", "video-tutorials"), link("Storyboards", "list.and.film", "storyboards"),
            link("Filming & Editing", "video.fill.badge.checkmark", "filming-and-editing")};
}

// Gives a null image for empty text or when no code could be made. The width is the side of the
// result: a code 30 pixels wide asked for at 600 has each of its pixels drawn 20 wide.
QImage InfoBoxesVM::qrCode(const QString& text, int width) {
    if (text.isEmpty())
        return {};
    const auto code = qrCodeImage(text.toStdString());
    if (!code || code->width() <= 0)
        return {};
    // Square modules: scaled without smoothing to the asked width.
    return code->toQImage().scaled(width, width, Qt::KeepAspectRatio, Qt::FastTransformation);
}

QImage InfoBoxesVM::supportQrCode() const { return qrCode(supportGroupUrl(), 600); }

} // namespace vlm
