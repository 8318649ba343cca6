// The sheets and panels of the import workflow in the Mission Control window: the splitter of the folder the
// import list asks for, the picker of earlier imports, the drive and camera status panels, and the previews
// their rows show (one model per file while a sheet is open). Made by the application once the import list exists.
// Main thread.
#pragma once

#include "Velmora/Features/Drives/DriveStatusModel.h"
#include "Velmora/Features/ImportConverter/ImportConverter.h"
#include "Velmora/Features/ImportPreview/ImportVideoPreviewVM.h"
#include "Velmora/Features/ImportSplitter/ImportSplitterRows.h"
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Features/Imports/ImportPickerSheet.h"
#include "Velmora/Features/MTPImports/CameraStatusModel.h"
#include "Velmora/Models/Config/FileReveal.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

namespace vlm {

class ImportSheets : public QObject {
    Q_OBJECT
    Q_PROPERTY(vlm::ImportSplitterRows* splitter READ splitter NOTIFY splitterChanged)
    Q_PROPERTY(vlm::ImportPickerSheet* picker READ picker NOTIFY pickerChanged)
    Q_PROPERTY(vlm::DriveStatusModel* drives READ drives CONSTANT)
    Q_PROPERTY(vlm::CameraStatusModel* cameras READ cameras CONSTANT)

public:
    // `cameras` is the application's USB camera list (none in previews).
    ImportSheets(ImportListVM* list, std::shared_ptr<ImportConverter> converter, DrivesVM* drives,
                 MTPCamerasVM* cameras, std::shared_ptr<FileReveal> reveal, QObject* parent = nullptr);
    ~ImportSheets() override;

    ImportSplitterRows* splitter() const { return m_splitter.get(); }
    ImportPickerSheet* picker() const { return m_picker.get(); }
    DriveStatusModel* drives() const { return m_drives.get(); }
    // The cameras attached over USB, following the application's camera list.
    CameraStatusModel* cameras() const { return m_cameras.get(); }

    // The splitter's close button (or the end of its actions): the import list lets go of the folder.
    Q_INVOKABLE void closeSplitter();
    // The preview model of one imported video, made once per file while a sheet is open.
    Q_INVOKABLE vlm::ImportVideoPreviewVM* videoPreview(const QString& folderName, const QString& fileName);
    // The full path of an imported file, as a file URL (images, the preview pane).
    Q_INVOKABLE QString fileUrl(const QString& folderName, const QString& fileName) const;
    // "Show in Finder": the file manager shows the file.
    Q_INVOKABLE void reveal(const QString& folderName, const QString& fileName) const;

signals:
    void splitterChanged();
    void pickerChanged();

private:
    void followSplitter();
    // The picker of earlier imports follows the import list's showImportPicker (the Import button's "From
    // Previous Imports"); the chosen files become one project.
    void openPicker();
    void closePicker();
    // Previews outlive their sheet until the next sheet opens (the closing views may still read them).
    void dropPreviewsIfIdle();

    QPointer<ImportListVM> m_list;
    std::shared_ptr<ImportConverter> m_converter;
    std::shared_ptr<FileReveal> m_reveal;
    std::unique_ptr<ImportSplitterRows> m_splitter;
    std::unique_ptr<ImportPickerSheet> m_picker;
    std::unique_ptr<DriveStatusModel> m_drives;
    std::unique_ptr<CameraStatusModel> m_cameras;
    std::map<std::string, std::shared_ptr<ImportVideoPreviewVM>> m_previews;
};

} // namespace vlm
