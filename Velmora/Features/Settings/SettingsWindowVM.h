// The Settings window's content: its seven tabs in order, each with its label and symbol, and the models the
// tabs show, made anew each time the window opens (the values live in the settings, so nothing is lost).
// The window sits behind the sign-in gate; the gate itself belongs to the application. Main thread.
#pragma once

#include "Velmora/Features/Settings/DriveSettingsVM.h"
#include "Velmora/Features/Settings/DropzoneSettingsVM.h"
#include "Velmora/Features/Settings/ProcessVM.h"
#include "Velmora/Features/Settings/SimpleSettingsVMs.h"

#include <QObject>
#include <QVariantList>

namespace vlm {

class SettingsWindowVM : public QObject {
    Q_OBJECT
    // Each {id, label, symbol}, in the window's order.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(vlm::DropzoneSettingsVM* dropzone READ dropzone CONSTANT)
    Q_PROPERTY(vlm::EditSettingsVM* edit READ edit CONSTANT)
    Q_PROPERTY(vlm::VideoProcessVM* videoProcessing READ videoProcessing CONSTANT)
    Q_PROPERTY(vlm::VideoProcessVM* imageProcessing READ imageProcessing CONSTANT)
    Q_PROPERTY(vlm::DriveSettingsVM* drives READ drives CONSTANT)
    Q_PROPERTY(vlm::VideoServerVM* videoServer READ videoServer CONSTANT)
    Q_PROPERTY(vlm::EdgeCasesVM* edgeCases READ edgeCases CONSTANT)

public:
    enum class Tab { processVideo, processPics, dropzone, edit, vidServer, edgeCases, drives };
    Q_ENUM(Tab)

    struct TabItem {
        Tab id;
        const char* label;
        const char* symbol;
    };
    // Dropzone, Edit, Video Processing, Image Processing, Drives, Video Server, Edge Cases.
    static const std::vector<TabItem>& tabItems();

    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 800;
    static constexpr int minimumWidth = 400;
    static constexpr int maximumWidth = 1600;
    static constexpr int minimumHeight = 500;

    SettingsWindowVM(DrivesVM* drives, std::function<QCoro::Task<void>()> reloadDropzone, QObject* parent = nullptr);

    QVariantList tabs() const;
    DropzoneSettingsVM* dropzone() const { return m_dropzone; }
    EditSettingsVM* edit() const { return m_edit; }
    VideoProcessVM* videoProcessing() const { return m_video; }
    VideoProcessVM* imageProcessing() const { return m_image; }
    DriveSettingsVM* drives() const { return m_drives; }
    VideoServerVM* videoServer() const { return m_videoServer; }
    EdgeCasesVM* edgeCases() const { return m_edgeCases; }

private:
    DropzoneSettingsVM* m_dropzone;
    EditSettingsVM* m_edit;
    VideoProcessVM* m_video;
    VideoProcessVM* m_image;
    DriveSettingsVM* m_drives;
    VideoServerVM* m_videoServer;
    EdgeCasesVM* m_edgeCases;
};

} // namespace vlm
