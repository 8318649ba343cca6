// The notice boxes of the info column and when each shows: a running music download, paused uploads (with
// "Enable Uploads"), a status warning, an operating-system upgrade, missing permissions, import folders
// waiting, and the support box with its support-group QR code; plus this computer's id for the corner. Each
// box follows the long-lived object it reads; the column itself keeps no state. The application update box
// reads UpdateInfo. The objects read are the application's and outlive this one. Main thread.
#pragma once

#include "Music/MusicDownloader.h"
#include "VLMHelpers/DefaultsBinding.h"
#include "Velmora/Features/Backup/StatusItems.h"
#include "Velmora/Features/Imports/ImportListVM.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>

namespace vlm {

class InfoBoxesVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool musicVisible READ musicVisible NOTIFY changed)
    Q_PROPERTY(QString musicText READ musicText NOTIFY changed)
    Q_PROPERTY(double musicProgress READ musicProgress NOTIFY changed)
    Q_PROPERTY(bool uploadsPaused READ uploadsPaused NOTIFY changed)
    Q_PROPERTY(bool statusVisible READ statusVisible NOTIFY changed)
    Q_PROPERTY(QString statusColour READ statusColour NOTIFY changed)
    Q_PROPERTY(bool upgradeVisible READ upgradeVisible NOTIFY changed)
    Q_PROPERTY(bool permissionsVisible READ permissionsVisible NOTIFY changed)
    Q_PROPERTY(bool volumesRowVisible READ volumesRowVisible NOTIFY changed)
    Q_PROPERTY(bool localNetworkRowVisible READ localNetworkRowVisible NOTIFY changed)
    Q_PROPERTY(bool importsVisible READ importsVisible NOTIFY changed)
    Q_PROPERTY(QString importsTitle READ importsTitle NOTIFY changed)
    Q_PROPERTY(QString importsSymbol READ importsSymbol NOTIFY changed)
    Q_PROPERTY(QString supportGroupUrl READ supportGroupUrl NOTIFY changed)
    Q_PROPERTY(QString computerId READ computerId CONSTANT)
    Q_PROPERTY(QVariantList helpLinks READ helpLinks CONSTANT)

public:
    struct Sources {
        MusicDownloader* music = nullptr;
        StatusVM* status = nullptr;
        UpgradeVM* upgrade = nullptr;
        PermissionsVM* permissions = nullptr;
        ImportListVM* imports = nullptr;
        // The local server's announcement; unknown when there is none.
        std::function<BonjourStatus()> bonjour;
    };

    explicit InfoBoxesVM(Sources sources, QObject* parent = nullptr);

    bool musicVisible() const { return m_sources.music && m_sources.music->isDownloading(); }
    // "<downloaded> of <toDownload>"
    QString musicText() const;
    double musicProgress() const;
    bool uploadsPaused() const;
    // "Enable Uploads"
    Q_INVOKABLE void enableUploads();
    bool statusVisible() const;
    // "orange" for a warning, "red" for an error.
    QString statusColour() const;
    bool upgradeVisible() const { return m_sources.upgrade && m_sources.upgrade->osUpgradeRequired(); }
    bool volumesRowVisible() const;
    bool localNetworkRowVisible() const;
    bool permissionsVisible() const { return volumesRowVisible() || localNetworkRowVisible(); }
    bool importsVisible() const { return m_sources.imports && !m_sources.imports->imports().empty(); }
    // "Processing Imports" while any folder is still on its way, else "Please Split Imports".
    QString importsTitle() const;
    QString importsSymbol() const;
    // The dropzone's support group, read afresh each time; empty hides the "WhatsApp Group" button.
    QString supportGroupUrl() const;
    // The persistent id in upper-case UUID form.
    QString computerId() const;
    // The support box's three rows, each {title, symbol, url, text}: pages of the web service's help site; text is
    // the title linking to its page, as styled text.
    QVariantList helpLinks() const;

    // The support group's link as a QR code 600 pixels wide (correction level H); null without a link.
    Q_INVOKABLE QImage supportQrCode() const;
    static QImage qrCode(const QString& text, int width);

signals:
    void changed();

private:
    Sources m_sources;
    DefaultsBinding* m_pauseUploads;
    DefaultsBinding* m_vidServerEnabled;
};

} // namespace vlm
