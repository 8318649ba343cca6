/*
 * Implements three small settings models that copy their stored values when made and write each
 * assignment back. Setters for the copied values store first or compare first, but all write even
 * an unchanged value and signal only when the model's own copy changes. Values that belong to the
 * dropzone or the web service are not copied: the getters fetch them through Dependencies at each
 * call.
 */
#include "Velmora/Features/Settings/SimpleSettingsVMs.h"

#include "DZInfo/DZInfoManager.h"
#include "TYAppKit/AttributedText.h"
#include "TYHelpers/Build.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/Endpoints.h"

#include <QPointer>

namespace vlm {

EdgeCasesVM::EdgeCasesVM(bool showsAvifRow, QObject* parent)
    : QObject(parent), m_showsAvifRow(showsAvifRow), m_allowLargeImport(Defaults::allowLargeImport.read()),
      m_allowExtraTellTheStoryClips(Defaults::allowExtraTellTheStoryClips.read()),
      m_writePhotosAsAVIF(Defaults::writePhotosAsAVIF.read()) {
    // This value has no copy in the model, so its signal comes from the setting's observer and
    // setPauseUploads emits nothing itself.
    Defaults::pauseUploads.observe(this, [this](bool) { emit pauseUploadsChanged(); });
}

EdgeCasesVM::EdgeCasesVM(QObject* parent) : EdgeCasesVM(Build::isDebug, parent) {}

void EdgeCasesVM::setAllowLargeImport(bool value) {
    // Written before the comparison, so an unchanged value still replaces one stored elsewhere:
    // with the model at false and the setting at true, assigning false stores false and emits
    // nothing.
    Defaults::allowLargeImport.write(value);
    // The exchange stores the new value before the signal goes out, so a slot that calls the
    // getter already sees it.
    if (std::exchange(m_allowLargeImport, value) != value)
        emit allowLargeImportChanged();
}

void EdgeCasesVM::setAllowExtraTellTheStoryClips(bool value) {
    Defaults::allowExtraTellTheStoryClips.write(value);
    if (std::exchange(m_allowExtraTellTheStoryClips, value) != value)
        emit allowExtraTellTheStoryClipsChanged();
}

void EdgeCasesVM::setWritePhotosAsAVIF(bool value) {
    Defaults::writePhotosAsAVIF.write(value);
    if (std::exchange(m_writePhotosAsAVIF, value) != value)
        emit writePhotosAsAVIFChanged();
}

EditSettingsVM::EditSettingsVM(QObject* parent) : QObject(parent), m_level(Defaults::shortFreefallWarning.read()) {
    // The callback holds a QPointer, which turns null when the model is destroyed, so a
    // notification arriving later does nothing.
    QPointer<EditSettingsVM> self(this);
    m_dropzoneObserver = TYObserver::make(DZInfoManager::changedNotification, nullptr, [self](const Notification&) {
        if (self)
            emit self->dropzoneChanged();
    });
}

void EditSettingsVM::setFreefallWarningLevel(int level) {
    // Any number but that of lower becomes regular: 7 or -1 is stored as regular, never as an enum
    // value without a name.
    const auto value = level == int(ShortFreefallLevel::lower) ? ShortFreefallLevel::lower : ShortFreefallLevel::regular;
    Defaults::shortFreefallWarning.write(value);
    if (std::exchange(m_level, value) != value)
        emit freefallWarningLevelChanged();
}

QString EditSettingsVM::uploadResolution() const {
    switch (Dependencies::get<DZInfoProviderKey>()->info().uploadResolution) {
    case Resolution::_4k: return QStringLiteral("4K");
    case Resolution::_2_7k: return QStringLiteral("2.7K");
    case Resolution::_1080p: return QStringLiteral("1080p");
    case Resolution::_720p: return QStringLiteral("720p");
    case Resolution::vga: return QStringLiteral("VGA");
    case Resolution::small: return QStringLiteral("Small");
    }
    // Reached only when the value matches none of the cases; the row is then empty.
    return {};
}

bool EditSettingsVM::expectsSelfieLanding() const {
    return Dependencies::get<DZInfoProviderKey>()->info().editExpectsSelfieLanding;
}

bool EditSettingsVM::usesSlowmo() const { return Dependencies::get<DZInfoProviderKey>()->info().editUsesSlowmo; }

QString EditSettingsVM::audioMixStyle() const {
    // Every style other than environmental reads as mostly music.
    return Dependencies::get<DZInfoProviderKey>()->info().audioMixStyle == AudioMixStyle::environmental
               ? QStringLiteral("Environmental: mostly camera audio")
               : QStringLiteral("Default: mostly music");
}

QString EditSettingsVM::managementUrl() const {
    return Dependencies::get<EndpointsKey>()->dropzoneManagement().toString();
}

QString EditSettingsVM::managementNote() const {
    // The second argument repeats words of the first; those words become the link, and the line
    // break becomes a br tag.
    return linkedStyledText(
        QStringLiteral("These settings are not editable here!\nThey can be adjusted by your administrator on the Velmora website"),
        QStringLiteral("the Velmora website"), managementUrl());
}

VideoServerVM::VideoServerVM(QObject* parent) : QObject(parent), m_enabled(Defaults::vidServerEnabled.read()) {}

void VideoServerVM::setEnabled(bool enabled) {
    // Taken before m_enabled is overwritten, because both later steps depend on it. The setting is
    // written before the notification, so its observers read the new value there; slots on
    // enabledChanged run before the write and must use enabled().
    const bool changed = enabled != m_enabled;
    m_enabled = enabled;
    if (changed)
        emit enabledChanged();
    Defaults::vidServerEnabled.write(enabled);
    if (changed)
        postNotification(serverActivationChanged);
}

QString VideoServerVM::linkTitle() const {
    return Dependencies::get<EndpointsKey>()->siteRoot().host() + QStringLiteral("/settings");
}

QString VideoServerVM::linkUrl() const { return Dependencies::get<EndpointsKey>()->dropzoneManagement().toString(); }

QString VideoServerVM::linkNote() const {
    // The title is both the end of the text and the words to link, so the two must stay identical.
    return linkedStyledText(QStringLiteral("Your administrator can configure settings and add posters at ") + linkTitle(),
                            linkTitle(), linkUrl());
}

} // namespace vlm
