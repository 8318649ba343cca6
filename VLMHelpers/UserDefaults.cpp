/*
 * Holds two layers of settings: values stored in an INI file through QSettings, and defaults
 * registered in a hash in memory. One mutex guards both, and each change to the file is synced
 * before the lock is released. stored and registered look at one layer each, so falling back from
 * the first to the second is up to the caller. The key structs at the end choose the suite for
 * live, preview and test use.
 */
#include "VLMHelpers/UserDefaults.h"

#include "TYHelpers/Dependencies.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace vlm {

UserDefaults::UserDefaults(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() {
    if (m_settings)
        m_settings->sync();
}

std::shared_ptr<UserDefaults> UserDefaults::makeTemporary() {
    auto dir = std::make_unique<QTemporaryDir>();
    auto suite = std::make_shared<UserDefaults>(dir->filePath(QStringLiteral("defaults.ini")));
    // The suite owns its folder. m_tempDir is declared before m_settings and so destroyed after
    // it: the settings file is closed before the folder is deleted.
    suite->m_tempDir = std::move(dir);
    return suite;
}

// The generic location does not depend on the application or organisation name set in Qt, so the
// path is the same for any executable of the same user.
QString UserDefaults::standardFilePath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("com.TessalySoftware.Velmora/defaults.ini"));
}

QString UserDefaults::filePath() const {
    std::lock_guard lock(m_mutex);
    return m_settings->fileName();
}

std::optional<QVariant> UserDefaults::stored(const QString& name) const {
    std::lock_guard lock(m_mutex);
    // value() alone would return an invalid QVariant for a missing name; asking first keeps "no
    // entry" apart from whatever is stored.
    if (!m_settings->contains(name))
        return std::nullopt;
    return m_settings->value(name);
}

void UserDefaults::store(const QString& name, const QVariant& value) {
    std::lock_guard lock(m_mutex);
    m_settings->setValue(name, value);
    m_settings->sync();
}

void UserDefaults::remove(const QString& name) {
    std::lock_guard lock(m_mutex);
    m_settings->remove(name);
    m_settings->sync();
}

void UserDefaults::registerDefault(const QString& name, const QVariant& value) {
    std::lock_guard lock(m_mutex);
    // QHash::insert would replace an existing entry, so this check is what makes the first
    // registration win.
    if (!m_registered.contains(name))
        m_registered.insert(name, value);
}

std::optional<QVariant> UserDefaults::registered(const QString& name) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_registered.constFind(name);
    if (it == m_registered.constEnd())
        return std::nullopt;
    return *it;
}

void UserDefaults::clear() {
    std::lock_guard lock(m_mutex);
    // Registered defaults stay in place, so they are still available after a clear.
    m_settings->clear();
    m_settings->sync();
}

UserDefaultsKey::Value UserDefaultsKey::liveValue() {
    // Built on the first call and shared by all later ones, including those through
    // DefaultsProviderKey, so live users of both keys work under the same mutex.
    static const auto suite = std::make_shared<UserDefaults>(UserDefaults::standardFilePath());
    return suite;
}
UserDefaultsKey::Value UserDefaultsKey::previewValue() {
    // Each call makes a new suite; callers that need to see each other's values must share the
    // returned pointer.
    return UserDefaults::makeTemporary();
}
UserDefaultsKey::Value UserDefaultsKey::testValue() {
    return UserDefaults::makeTemporary();
}

DefaultsProviderKey::Value DefaultsProviderKey::liveValue() {
    return UserDefaultsKey::liveValue();
}
DefaultsProviderKey::Value DefaultsProviderKey::previewValue() {
    return UserDefaults::makeTemporary();
}
DefaultsProviderKey::Value DefaultsProviderKey::testValue() {
    return UserDefaults::makeTemporary();
}

} // namespace vlm
