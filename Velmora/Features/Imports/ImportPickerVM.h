// The picker of earlier imports: the import folders under the imports folder by day (newest first) with their
// date, filmer QR code, kind and failure flag, the chosen folder's media files, and the selection handed to
// whoever opened it. Reads once when made, and a folder's files each time it is selected. Main thread.
#pragma once

#include "Velmora/Models/Components/QRInfo.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/Importer/ImportFolder.h"

#include <QObject>
#include <QUuid>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct ImportFolderWrapper {
    QUuid id;
    std::filesystem::path path;
    std::chrono::system_clock::time_point date; // the distant past when the name holds no date
    std::optional<QRInfo> qr;
    ImportFolder::Kind kind = ImportFolder::Kind::undetermined;
    bool importFailed = false;

    explicit ImportFolderWrapper(std::filesystem::path path);
    static std::optional<QRInfo> findQR(const std::filesystem::path& folder);
    static ImportFolder::Kind contentKind(const std::filesystem::path& folder);
    static std::chrono::system_clock::time_point distantPast();

    bool operator==(const ImportFolderWrapper& other) const { return path == other.path; }
};

class ImportPickerVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(int groupCount READ groupCount NOTIFY groupedFoldersChanged)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY folderContentsChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedFilesChanged)

public:
    struct GroupedFolders {
        QUuid id;
        std::chrono::system_clock::time_point day; // local midnight
        std::vector<ImportFolderWrapper> folders;  // newest first
        // "Today", or the abbreviated weekday, month and day in the user's locale.
        std::string title(std::chrono::system_clock::time_point now) const;
    };
    using DidSelect = std::function<void(std::vector<ImportFileRef>)>;

    ImportPickerVM(std::optional<ImportFolder::Kind> kind, DidSelect didSelect);

    const std::vector<GroupedFolders>& groupedFolders() const { return m_groupedFolders; }
    const std::optional<ImportFolderWrapper>& selectedFolder() const { return m_selectedFolder; }
    void setSelectedFolder(std::optional<ImportFolderWrapper> folder);
    const std::vector<ImportFileRef>& folderContents() const { return m_folderContents; }
    const ImportFileRef& lastSelectedFile() const { return m_lastSelectedFile; }
    const std::vector<ImportFileRef>& selectedFiles() const { return m_selectedFiles; }
    // Duplicates (same folder and file name) count once.
    void setSelectedFiles(std::vector<ImportFileRef> files);

    void loadFolders();
    void loadFolderContents();
    void selectAll();
    void selectNone();
    // Hands the selection over once; false (and nothing called) when nothing is selected.
    bool confirm();

    static std::vector<ImportFolderWrapper> allFolders();
    static std::vector<GroupedFolders> groupedByDay(const std::vector<ImportFolderWrapper>& folders);

signals:
    void groupedFoldersChanged();
    void selectedFolderChanged();
    void folderContentsChanged();
    void lastSelectedFileChanged();
    void selectedFilesChanged();

private:
    int groupCount() const { return int(m_groupedFolders.size()); }
    int fileCount() const { return int(m_folderContents.size()); }
    int selectedCount() const { return int(m_selectedFiles.size()); }
    void setLastSelectedFile(ImportFileRef file);

    DidSelect m_didSelect;
    std::optional<ImportFolder::Kind> m_kind;
    std::vector<GroupedFolders> m_groupedFolders;
    std::optional<ImportFolderWrapper> m_selectedFolder;
    std::vector<ImportFileRef> m_folderContents;
    ImportFileRef m_lastSelectedFile;
    std::vector<ImportFileRef> m_selectedFiles;
};

} // namespace vlm
