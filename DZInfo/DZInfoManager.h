// The live dropzone settings provider: loads "dzinfo.json" from <application support>/<bundle id>/ when made
// (retrying every 60 s on the injected clock until a load succeeds), saves each different record atomically,
// then posts "DZInfoProvider.DropzoneInfo.changedInfo". Observable: infoChanged() on every real change.
// Lives on the main thread; info() and loggingName() may be read from any thread.
#pragma once

#include "DZInfo/DZInfoProvider.h"
#include "TYHelpers/Clock.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

// The user's application-support folder ($XDG_DATA_HOME, or ~/.local/share); tests get a fresh folder.
struct ApplicationSupportFolderKey {
    using Value = std::filesystem::path;
    static Value liveValue();
    static Value previewValue() { return liveValue(); }
    static Value testValue();
};

class DZInfoManager final : public QObject, public DZInfoProvider {
    Q_OBJECT
    Q_PROPERTY(bool isPlaceholder READ isPlaceholder NOTIFY infoChanged)
    Q_PROPERTY(QString name READ qmlName NOTIFY infoChanged)
    Q_PROPERTY(QString loggingName READ qmlLoggingName NOTIFY infoChanged)

public:
    struct Fail : std::runtime_error {
        enum class Case { noDzInfoFile, invalidBundleId };
        Fail(Case c, const std::string& text) : std::runtime_error(text), which(c) {}
        Case which;
    };

    static constexpr const char* fileName = "dzinfo.json";
    static constexpr const char* changedNotification = "DZInfoProvider.DropzoneInfo.changedInfo";

    // Without an id, the running program's own bundle id. An id that would leave the support folder ("/",
    // "..") throws Fail invalidBundleId. Loads before returning.
    explicit DZInfoManager(std::optional<std::string> infoBundleId = std::nullopt, QObject* parent = nullptr);
    ~DZInfoManager() override;

    const std::string& bundleId() const { return m_bundleId; }
    std::filesystem::path filePath() const;

    DZInfo info() const override;
    // An equal record changes nothing. A different one is held, saved and announced; a failed save is logged
    // and returns false, and the change notification is not posted (nothing new is on disk). The same record
    // given again after its save failed is saved (and announced) then.
    bool setInfo(const DZInfo& info) override;

    bool isPlaceholder() const { return info().isPlaceholder; }
    QString qmlName() const { return QString::fromStdString(info().name.value_or("")); }
    QString qmlLoggingName() const { return QString::fromStdString(loggingName()); }
    bool retryPending() const { return m_retry != nullptr; }

signals:
    void infoChanged();

private:
    void load();
    bool save(const DZInfo& info);
    // Holds the record; true when it differed.
    bool hold(const DZInfo& info);

    std::string m_bundleId;
    std::filesystem::path m_supportFolder;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Clock::Timer> m_retry;
    mutable std::mutex m_mutex;
    DZInfo m_info = DZInfo::placeholder();
    // The held record's save failed: it is not on disk yet. Main thread.
    bool m_heldNotSaved = false;
};

// The provider every component asks for: the live manager, or a DummyDZInfo in previews and tests.
struct DZInfoProviderKey {
    using Value = std::shared_ptr<DZInfoProvider>;
    static Value liveValue() { return std::make_shared<DZInfoManager>(); }
    static Value previewValue() { return std::make_shared<DummyDZInfo>(); }
    static Value testValue() { return std::make_shared<DummyDZInfo>(); }
};

} // namespace vlm
