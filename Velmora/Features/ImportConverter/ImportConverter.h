// Turns imported footage into jump projects: every analysed import folder whose files and QR codes show one jump
// becomes one project (after each "ImportFileAnalysed"), any other is flagged for splitting by hand; the manual
// paths (splitter, picker) make one project from any list of imported files. A folder is claimed with its
// files-allocated marker before its project is made, so a folder whose marker cannot be written never becomes
// a second project at the next start. A folder becomes jumps once, whichever way starts first: the automatic
// conversion and the splitter each claim it (`claim`), and the one that finds it claimed makes nothing. A pass also runs when a listed folder finishes importing, so a folder
// whose files were all analysed before that (analyses found in the cache) is not forgotten. Main thread.
#pragma once

#include "TYHelpers/AsyncSemaphore.h"
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Project/Project.h"

#include <QCoroTask>
#include <QPointer>

#include <exception>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

// What the converter needs of the project list: every project made is handed to it.
class AddsProjects {
public:
    virtual ~AddsProjects() = default;
    virtual void add(ProjectRef project) = 0;
};

class ImportConverter : public std::enable_shared_from_this<ImportConverter> {
public:
    enum class Origin { cardImport, previousImports, split };

    class Fail : public std::exception {
    public:
        enum class Case { badFolderType, nonImageSentToMakeImageImport, nonVideoSentToMakeVideoImport };
        explicit Fail(Case c) : m_case(c) {}
        Case failCase() const { return m_case; }
        const char* what() const noexcept override;

    private:
        Case m_case;
    };

    static std::shared_ptr<ImportConverter> make(std::weak_ptr<AddsProjects> projectListVM, ImportListVM* importListVM);
    ~ImportConverter();

    QCoro::Task<void> tryConvert(ImportFolderRef folder);
    QCoro::Task<void> convert(ImportFolderRef folder);
    QCoro::Task<void> makeProjectFrom(std::vector<ImportFileRef> files, std::optional<std::string> importName,
                                      Origin origin);
    QCoro::Task<void> makeProjectFromImageFiles(std::vector<ImportFileRef> files, std::optional<std::string> importName);
    QCoro::Task<void> makeProjectFromVideoFiles(std::vector<ImportFileRef> files, std::optional<std::string> importName);
    void startObservingAnalysis();
    void convertReadyImports();

    static std::string originName(Origin origin);
    // Claims the folder (by name) for the one way that makes its jumps; false when it is claimed already. A
    // failed automatic conversion gives its claim back, so the folder can still be split by hand.
    bool claim(const ImportFolder& folder, Origin origin);
    // Who holds the folder's claim, if anyone.
    std::optional<Origin> claimant(const ImportFolder& folder) const;
    // The import list, while it exists.
    ImportListVM* importListVM() const { return m_importListVM.data(); }
    // Conversion tasks started and not yet ended (tests).
    int runningConversions() const { return m_running; }

private:
    ImportConverter(std::weak_ptr<AddsProjects> projectListVM, ImportListVM* importListVM);
    void hand(ProjectRef project);
    void watchFolders();

    std::weak_ptr<AddsProjects> m_projectListVM;
    QPointer<ImportListVM> m_importListVM;
    AsyncSemaphore m_conversionSemaphor{1};
    std::uint64_t m_fileObserver = 0;
    std::set<QUuid> m_watchedFolders;
    std::map<std::string, Origin> m_claims; // by folder name
    QMetaObject::Connection m_listWatch;
    int m_running = 0;
};

} // namespace vlm
