// One settings suite: a QSettings file with a volatile layer of registered defaults under it. Every typed key
// (DefaultsKey.h) reads and writes through a suite that it takes from Dependencies, so tests and previews
// never touch the user's real settings. Safe to use from any thread; change signals arrive on the thread of
// the receiving object.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

class QSettings;
class QTemporaryDir;

namespace vlm {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // A suite stored in the INI file at filePath (made on first write).
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults() override;

    // A suite in a fresh temporary folder, removed with the suite (previews and tests).
    static std::shared_ptr<UserDefaults> makeTemporary();
    // The application's own file under the XDG configuration folder.
    static QString standardFilePath();

    QString filePath() const;

    // The stored value, absent when there is none.
    std::optional<QVariant> stored(const QString& name) const;
    void store(const QString& name, const QVariant& value);
    void remove(const QString& name);

    // The volatile layer: never written to disk; a second registration of the same name is ignored.
    void registerDefault(const QString& name, const QVariant& value);
    std::optional<QVariant> registered(const QString& name) const;

    // Forgets every stored value of this suite (tests, and a user's "reset everything").
    void clear();

signals:
    // A write or reset changed what the key reads.
    void valueChanged(const QString& name);

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QVariant> m_registered;
};

// The standard suite of the application.
struct UserDefaultsKey {
    using Value = std::shared_ptr<UserDefaults>;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

// The suite that the defaults provider hands out for the web-service records ("dropzoneDetails"): the standard
// suite in the running application, a separate one in previews and tests.
struct DefaultsProviderKey {
    using Value = std::shared_ptr<UserDefaults>;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

} // namespace vlm
