// The Dropzone tab: the dropzone settings record read-only (rows, logos, intro and outro clips), "Reload" and
// "Sign Out". Everything follows the provider's current record; absent texts read "-Fetching-" or
// "-not set-". Main thread.
#pragma once

#include "DZInfo/DZInfo.h"
#include "TYObserver/TYObserver.h"
#include "VLMAPI/TokenProvider.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

class DropzoneSettingsVM : public QObject {
    Q_OBJECT
    // Each {title, value}; the title without its colon.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY infoChanged)
    // File URLs of the logos; empty shows "No image set".
    Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY infoChanged)
    Q_PROPERTY(QString smallLogoUrl READ smallLogoUrl NOTIFY infoChanged)
    Q_PROPERTY(QString outroLogoUrl READ outroLogoUrl NOTIFY infoChanged)
    // Each {name, url, text}: url empty when the clip has no file; text is what the view shows then.
    Q_PROPERTY(QVariantList clips READ clips NOTIFY infoChanged)
    Q_PROPERTY(bool waitingForInfo READ waitingForInfo NOTIFY infoChanged)
    // While no record has come: why the last download failed ("" when none did); Reload tries again.
    Q_PROPERTY(QString downloadFailure READ downloadFailure NOTIFY infoChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool canReload READ canReload CONSTANT)
    // "This information can be updated on the Velmora website", the site's words linking to its page.
    Q_PROPERTY(QString managementNote READ managementNote CONSTANT)

public:
    // reload fetches the record again and stores it in the provider; none: the tab offers no reload.
    explicit DropzoneSettingsVM(std::function<QCoro::Task<void>()> reload = {}, QObject* parent = nullptr);

    QVariantList rows() const;
    QString logoUrl() const;
    QString smallLogoUrl() const;
    QString outroLogoUrl() const;
    QVariantList clips() const;
    bool waitingForInfo() const { return info().isPlaceholder; }
    QString downloadFailure() const;
    // Where the last download's failure is read; the owner calls refresh() when it changes.
    void setFailureSource(std::function<std::optional<std::string>()> failure) { m_failure = std::move(failure); }
    void refresh() { emit infoChanged(); }
    bool loading() const { return m_loading; }
    bool canReload() const { return bool(m_reload); }
    QString managementUrl() const;
    QString managementNote() const;

    Q_INVOKABLE void reload();
    QCoro::Task<void> reloadTask();
    // After the confirmation: the stored API key goes and the sign-in gate covers the windows.
    Q_INVOKABLE void signOut();

    // "No Portrait Intro Video" and the like.
    static QString missingClipText(IdentityAsset asset);

signals:
    void infoChanged();
    void loadingChanged();

private:
    DZInfo info() const;

    std::function<QCoro::Task<void>()> m_reload;
    std::function<std::optional<std::string>()> m_failure;
    std::shared_ptr<TYObserver> m_observer;
    bool m_loading = false;
};

} // namespace vlm
