// Imports one selection (picked files, picked folders, or a card's new files) into new import folders: checks
// it, splits it by media type, shows each folder in the import list at once, lets the folder copy, marks it
// finished, and turns every failure into a Fail with the user's sentence. One instance per selection; the
// manual import and the drive's automatic import call doImport() once. Main thread; copies run on a worker.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ShowsImportFolders.h"

#include <QCoroTask>

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class Importer {
public:
    class Fail : public std::exception {
    public:
        enum class Case {
            copyingFailed,
            fileCopyFailed,
            selectionIsFilesAndDirectories,
            tooManyVideoFiles,
            tooManyImageFiles,
            duplicateFileNamesInMultipleFolders,
        };
        Fail(Case c, std::exception_ptr underlying = nullptr);
        Case failCase() const { return m_case; }
        std::exception_ptr underlying() const { return m_underlying; }
        // The user's sentence; the video limit is read from the setting when the text is built.
        std::string description() const;
        const char* what() const noexcept override { return m_what.c_str(); }

    private:
        Case m_case;
        std::exception_ptr m_underlying;
        std::string m_what;
    };

    static constexpr int maxVideoFiles = 50;
    static constexpr int maxLargeImportVideoFiles = 200;
    static constexpr int maxImageFiles = 2000;

    // folderDisplayer may be null.
    Importer(std::shared_ptr<TYProgress> progress, std::vector<std::filesystem::path> paths,
             ShowsImportFolders* folderDisplayer);

    // Source path -> path of its copy, over every folder made. Cancelling stops after the current file
    // (whose partial copy is removed) and throws CancellationError.
    QCoro::Task<std::map<std::string, std::string>> doImport(CancellationToken token = {});
    QCoro::Task<std::map<std::string, std::string>> doImport(const std::filesystem::path& folder,
                                                             CancellationToken token = {});
    QCoro::Task<std::map<std::string, std::string>> doImport(const std::vector<std::filesystem::path>& files,
                                                             std::optional<std::string> placeholderCustomerName,
                                                             CancellationToken token = {});
    QCoro::Task<std::map<std::string, std::string>> doSingleTypeImport(
        const std::vector<std::filesystem::path>& files, std::optional<std::string> placeholderCustomerName,
        CancellationToken token = {});
    QCoro::Task<void> cleanUp(std::shared_ptr<ImportFolder> failedFolder);

    // Throws Fail (tooManyVideoFiles, tooManyImageFiles) for a selected folder's files.
    static void checkLimits(const std::vector<std::filesystem::path>& files);
    static std::optional<std::string> placeholderCustomerName(const std::filesystem::path& folder);
    // Same names after canonical composition and case, diacritic and width folding.
    static bool hasDuplicateFileNames(const std::vector<std::filesystem::path>& paths);
    static std::string foldedFileName(const std::string& name);

private:
    std::shared_ptr<TYProgress> m_progress;
    std::vector<std::filesystem::path> m_paths;
    ShowsImportFolders* m_folderDisplayer;
};

} // namespace vlm
