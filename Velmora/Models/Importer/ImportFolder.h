// One import: a dated folder under the imports folder ("yyyy_MMdd_HHmm#<UUID>") into which one source's
// footage is copied, with its imported files, copy/QR/analysis progress, media kind, the QR records read
// from its files and the flags the import workflow needs to turn it into projects. Owns the folder's on-disk
// conventions (markers, error report, checksums). Main thread; the copy's file work runs on a worker.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Models/Components/QRInfo.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/ImportFile.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class ImportFolder : public QObject, public std::enable_shared_from_this<ImportFolder> {
    Q_OBJECT
    Q_PROPERTY(QString folderName READ folderNameText CONSTANT)
    Q_PROPERTY(bool converted READ converted WRITE setConverted NOTIFY convertedChanged)
    Q_PROPERTY(QString conversionError READ conversionErrorText NOTIFY conversionErrorChanged)
    Q_PROPERTY(bool imported READ imported WRITE setImported NOTIFY importedChanged)
    Q_PROPERTY(bool needsIntervention READ needsIntervention WRITE setNeedsIntervention NOTIFY needsInterventionChanged)
    Q_PROPERTY(int kind READ kindValue NOTIFY kindChanged)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY filesChanged)
    Q_PROPERTY(QString importDateDescription READ importDateDescriptionText CONSTANT)

public:
    enum class Kind { undetermined, images, videos, videoHandcam, videoExternal, error };
    enum class State { empty = 0, importing = 1, processingQRs = 2, analysing = 3, ready = 4 };

    static constexpr const char* finishedMarker = "_vlm_import_finished.txt";
    static constexpr const char* allocatedMarker = "_vlm_files_allocated.txt";
    static constexpr const char* errorReportName = "import.error.txt";
    // One "<md5>  <file name>" line per copied file, as md5sum writes them, so a copy can be verified
    // before anything deletes an original.
    static constexpr const char* checksumsName = "_vlm_checksums.md5";
    // Present from the start of a copy until the folder is marked finished or its error report is written; it
    // lists the sources' names, so the next start can tell an import killed half-way from a finished one.
    static constexpr const char* inProgressMarker = "_vlm_import_in_progress.txt";
    static constexpr const char* importFailedText = "Import failed. Possible partial import. Please review.";
    static constexpr std::chrono::seconds staleAge{1'296'000}; // 15 days

    // A new folder for a new import, named from the injected clock's now.
    static std::shared_ptr<ImportFolder> make(std::optional<std::string> placeholderCustomerName);
    // An instance for a folder already on disk.
    static std::shared_ptr<ImportFolder> makeExisting(std::string folderName);
    // "yyyy_MMdd_HHmm" of now in local time, "#", an upper-case UUID.
    static std::string makeFolderName();
    ~ImportFolder() override;

    const QUuid& id() const { return m_id; }
    const std::string& folderName() const { return m_folderName; }
    const std::optional<std::string>& placeholderCustomerName() const { return m_placeholderCustomerName; }
    std::filesystem::path path() const;

    bool converted() const { return m_converted; }
    void setConverted(bool value);
    const std::optional<std::string>& conversionError() const { return m_conversionError; }
    void setConversionError(std::optional<std::string> value);
    bool imported() const { return m_imported; }
    void setImported(bool value);
    bool needsIntervention() const { return m_needsIntervention; }
    void setNeedsIntervention(bool value);
    Kind kind() const { return m_kind; }
    void setKind(Kind value);
    const std::vector<ImportFileRef>& files() const { return m_files; }
    // Recomputes the kind afterwards; an equal list (pairwise the same files) is stored silently.
    void setFiles(std::vector<ImportFileRef> files);
    const std::optional<std::vector<QRInfo>>& qrInfos() const { return m_qrInfos; }
    void setQrInfos(std::optional<std::vector<QRInfo>> value);

    const std::shared_ptr<TYProgress>& copyProgress() const { return m_copyProgress; }
    const std::shared_ptr<TYProgress>& qrProgress() const { return m_qrProgress; }
    const std::shared_ptr<TYProgress>& analysisProgress() const { return m_analysisProgress; }

    // Fills `files` from disk (media files, listing order), starting each file's background analysis.
    void loadFiles();
    // Flags the folder for review: imported, needs intervention, the conversion error text.
    void markImportFailed();
    void updateKind();
    static Kind kind(const std::vector<ImportFileRef>& files);
    // The system symbol or asset name of a kind's icon; empty for none.
    static std::string image(Kind kind);

    bool importFailed() const;
    std::optional<std::chrono::system_clock::time_point> importDate() const;
    std::string importDateDescription() const;

    // Copies the sources into the folder; they take their names in list order, each listed in the checksums
    // and on disk before it does; see ImportFolderCopy.cpp.
    QCoro::Task<std::map<std::string, std::string>> copy(std::vector<std::filesystem::path> files,
                                                          CancellationToken token = {});
    // Copies more files into a folder whose import has ended (Add File), as copy() does; then the folder is
    // marked finished. A failure leaves the folder as it was: no error report, no marker of an import under way
    // (the files that landed before it stay, listed, in `files`).
    QCoro::Task<std::map<std::string, std::string>> addCopies(std::vector<std::filesystem::path> files);
    // Takes a file that Add File copied in out again (it was refused after all): the file, its QR sidecar and
    // its checksum line go, so the folder is as before.
    void removeAddedCopy(const std::string& fileName) const;
    // Writes "import.error.txt"; never throws (a failure to write is logged).
    void writeErrorFile(const std::optional<std::string>& failedFileName, const std::vector<std::string>& allFileNames,
                        const std::vector<std::string>& copiedFileNames, std::exception_ptr error) const;
    // The checksums written by copies into this folder: file name -> lower-case MD5.
    std::map<std::string, std::string> checksums() const;

    QCoro::Task<bool> imagesShareOneQRCode();
    QCoro::Task<bool> videosLookLikeOneJump();

    // Creates the marker (allocated when true, finished when false) or touches it; throws std::system_error.
    // The finished marker ends the in-progress state.
    void writeMarker(bool filesAllocated) const;
    bool hasMarker(bool filesAllocated) const;

    State state();
    bool qrCheckComplete();
    bool analysisComplete();

    // Start-up: every folder of the imports folder that is still to be turned into projects. The others, and any
    // whose import had finished, lose what a killed Add File left (its temporaries, its marker, the checksum lines
    // of files that never took their names).
    static std::vector<std::shared_ptr<ImportFolder>> unallocatedFolders();
    static std::shared_ptr<ImportFolder> unallocatedFolder(const std::string& folderName);

    static std::optional<std::chrono::system_clock::time_point> parseFolderDate(const std::string& folderName);

signals:
    void convertedChanged();
    void conversionErrorChanged();
    void importedChanged();
    void needsInterventionChanged();
    void kindChanged();
    void filesChanged();
    void qrInfosChanged();

private:
    ImportFolder(std::string folderName, std::optional<std::string> placeholderCustomerName);
    QString folderNameText() const { return QString::fromStdString(m_folderName); }
    QString conversionErrorText() const {
        return m_conversionError ? QString::fromStdString(*m_conversionError) : QString();
    }
    int kindValue() const { return int(m_kind); }
    int fileCount() const { return int(m_files.size()); }
    QString importDateDescriptionText() const { return QString::fromStdString(importDateDescription()); }
    void appendFile(ImportFileRef file);
    QCoro::Task<std::map<std::string, std::string>> copyFiles(std::vector<std::filesystem::path> files,
                                                               CancellationToken token, bool addition);
    void removeLeftoverTemporaries() const;
    void recoverInterruptedImport() const;
    // What a killed Add File left in a folder whose import had ended: its temporaries, the checksum lines of
    // files that never took their names, its marker.
    void tidyInterruptedAddition() const;
    // Drops the checksum lines of files not in the folder under their names.
    void dropChecksumsOfMissingFiles() const;

    const QUuid m_id;
    const std::string m_folderName;
    const std::optional<std::string> m_placeholderCustomerName;
    bool m_converted = false;
    std::optional<std::string> m_conversionError;
    bool m_imported = false;
    bool m_needsIntervention = false;
    Kind m_kind = Kind::undetermined;
    std::shared_ptr<TYProgress> m_copyProgress;
    std::shared_ptr<TYProgress> m_qrProgress;
    std::shared_ptr<TYProgress> m_analysisProgress;
    std::vector<ImportFileRef> m_files;
    std::optional<std::vector<QRInfo>> m_qrInfos;
    FolderProviderRef m_importsFolder;
};

using ImportFolderRef = std::shared_ptr<ImportFolder>;

} // namespace vlm
