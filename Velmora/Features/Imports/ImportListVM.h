// The import folders still on their way to projects, the import alert, the switch that holds automatic imports
// back, and the flags that open the splitter, the picker and the import choice. One instance for the process;
// importers show their new folders through it. Main thread only.
#pragma once

#include "VLMUI/AlertMessage.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ShowsImportFolders.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class ImportListVM : public QObject, public ShowsImportFolders {
    Q_OBJECT
    Q_PROPERTY(bool autoImportTemporarilyDisabled READ autoImportTemporarilyDisabled WRITE
                   setAutoImportTemporarilyDisabled NOTIFY autoImportTemporarilyDisabledChanged)
    Q_PROPERTY(bool showImportPicker READ showImportPicker WRITE setShowImportPicker NOTIFY showImportPickerChanged)
    Q_PROPERTY(bool showImportChoice READ showImportChoice WRITE setShowImportChoice NOTIFY showImportChoiceChanged)
    Q_PROPERTY(int importCount READ importCount NOTIFY importsChanged)

public:
    // Loads the unallocated folders of the imports folder.
    ImportListVM();
    // An empty list, for tests and previews that fill it themselves.
    struct Empty {};
    explicit ImportListVM(Empty);

    const std::optional<AlertMessage>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<AlertMessage> value);
    bool autoImportTemporarilyDisabled() const { return m_autoImportTemporarilyDisabled; }
    void setAutoImportTemporarilyDisabled(bool value);
    const std::vector<ImportFolderRef>& imports() const { return m_imports; }
    void setImports(std::vector<ImportFolderRef> value);
    const ImportFolderRef& showImportSplitter() const { return m_showImportSplitter; }
    void setShowImportSplitter(ImportFolderRef value);
    bool showImportPicker() const { return m_showImportPicker; }
    void setShowImportPicker(bool value);
    bool showImportChoice() const { return m_showImportChoice; }
    void setShowImportChoice(bool value);

    // The manual import. `choosePaths` stands for the open panel: it gives the chosen paths, or nothing when the
    // panel was cancelled. The import itself runs as a task on the main thread; its outcome shows in imports
    // and errorMessage. Returns the task, which callers may await or leave.
    QCoro::Task<void> loadClipsDirectly(std::function<std::optional<std::vector<std::filesystem::path>>()> choosePaths);
    bool isProcessingImports();

    void add(std::shared_ptr<ImportFolder> importFolder) override;
    void remove(std::shared_ptr<ImportFolder> importFolder) override;

    // The folder is fully analysed: files, imported, QR check complete, no file waiting for its analysis.
    // Refreshes the folder's analysis progress while judging it.
    static bool fullyAnalysed(ImportFolder& folder);

signals:
    void errorMessageChanged();
    void autoImportTemporarilyDisabledChanged();
    void importsChanged();
    void showImportSplitterChanged();
    void showImportPickerChanged();
    void showImportChoiceChanged();

private:
    int importCount() const { return int(m_imports.size()); }

    std::optional<AlertMessage> m_errorMessage;
    bool m_autoImportTemporarilyDisabled = false;
    std::vector<ImportFolderRef> m_imports;
    ImportFolderRef m_showImportSplitter;
    bool m_showImportPicker = false;
    bool m_showImportChoice = false;
};

} // namespace vlm
