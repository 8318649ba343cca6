// The one owner of the loaded projects: the full list in load order, the list the sidebar shows for the
// search text, the selection kept to what is shown, and the operations that change which projects exist
// (add, merge, delete). Merges and deletes are crash-safe: a merge writes the merged project whole, beside a
// journal naming its sources, before any source goes; a deleted folder is first renamed aside in one step.
// finishInterruptedChanges() completes either at the next start. Main thread only.
#pragma once

#include "VLMUI/AlertMessage.h"
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/ProjectListing.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

enum class MissionControlMode { active, all };

namespace missionControlMode {
std::string raw(MissionControlMode mode);
std::optional<MissionControlMode> fromRaw(std::string_view text);
} // namespace missionControlMode

class ProjectListVM : public QObject, public ProjectListing {
    Q_OBJECT
    Q_PROPERTY(int controlMode READ controlModeValue WRITE setControlModeValue NOTIFY controlModeChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(int projectCount READ projectCount NOTIFY projectsChanged)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY filteredProjectsChanged)
    Q_PROPERTY(vlm::AlertSlot* errorMessage READ errorMessage CONSTANT)

public:
    class Fail : public std::runtime_error {
    public:
        enum class Case { outsideProjectsFolder, holdsFootageInUse };
        Fail(Case c, const std::string& text) : std::runtime_error(text), m_case(c) {}
        Case kind() const { return m_case; }

    private:
        Case m_case;
    };

    // Named moments of a merge and a delete, in order; tests stop the process at one of them.
    using Checkpoint = std::function<void(std::string_view)>;

    explicit ProjectListVM(std::vector<ProjectRef> projects = {}, QObject* parent = nullptr);

    // Before loading: removes folders that a killed delete renamed aside, and completes or undoes a merge that
    // a kill interrupted (completed when the merged project reached the disk, else its journal is dropped).
    static void finishInterruptedChanges(const std::filesystem::path& projectsFolder);

    MainWindowVM* mainWindowVM() const { return m_mainWindowVM; }
    void setMainWindowVM(MainWindowVM* vm) { m_mainWindowVM = vm; }

    MissionControlMode controlMode() const { return m_controlMode; }
    // Every assignment, also of the current mode, empties the selection.
    void setControlMode(MissionControlMode mode);
    std::vector<ProjectRef> projects() const override { return m_projects; }
    void setProjects(std::vector<ProjectRef> projects);
    const std::vector<ProjectRef>& filteredProjects() const { return m_filtered; }
    void setFilteredProjects(std::vector<ProjectRef> projects);
    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    AlertSlot* errorMessage() { return &m_errorMessage; }

    int controlModeValue() const { return static_cast<int>(m_controlMode); }
    void setControlModeValue(int mode) { setControlMode(mode == 1 ? MissionControlMode::all : MissionControlMode::active); }
    int projectCount() const { return static_cast<int>(m_projects.size()); }
    int filteredCount() const { return static_cast<int>(m_filtered.size()); }

    // Keeps in the window's selection only the projects shown; stops the process without the window link.
    void pruneSelection();
    void startProcessing();
    // Every imported file that a loaded project uses, once each (keyed by path).
    std::map<std::filesystem::path, ImportFileRef> activeFiles() const;

    bool canMerge(const std::vector<ProjectRef>& projects, const ProjectRef& with) const override;
    void add(const ProjectRef& project);
    void merge(const std::vector<ProjectRef>& projects) override;
    // Each with its jump claim destroyed; a failure is logged ("Unable to delete project") and the rest go on.
    void deleteProjects(const std::vector<ProjectRef>& projects);
    // The evictor's call: true when a project had that folder. Throws the deletion's error.
    bool deleteProject(const std::filesystem::path& path);
    // The canonical folders of the loaded projects, for the evictor's comparisons.
    std::set<std::filesystem::path> loadedProjectFolders() const;
    // Throws when the folder cannot be deleted (or holds footage another project uses); nothing changes then.
    void deleteProject(const ProjectRef& project, bool destroyJump);

    // Debug menu: re-validates every project and restarts it from the analyse step.
    QCoro::Task<void> reallocateAllProjects(bool clearAnalysis);
    // One project's part of a bulk debug item (its screenshots, its zipped package); reports its own failures.
    using ProjectWork = std::function<QCoro::Task<void>(ProjectRef)>;
    // Debug menu: every loaded project's screenshots in list order, one after another, then the line
    // "Screenshots saved" on standard output (also for an empty list).
    QCoro::Task<void> saveAllScreenshots(ProjectWork saveScreenshots);
    // Debug menu: each selected project zipped, one after another; nothing once the window state is gone.
    QCoro::Task<void> zipSelectedProjects(ProjectWork zip);

    void setCheckpoint(Checkpoint checkpoint) { m_checkpoint = std::move(checkpoint); }

    static constexpr const char* trashPrefix = ".deleting-";
    static constexpr const char* mergeJournalPrefix = ".merge-";

signals:
    void controlModeChanged();
    void projectsChanged();
    void filteredProjectsChanged();
    void searchChanged();
    void projectsAppended();

private:
    void recomputeFiltered();
    void removeFromList(const QUuid& id);
    void checkpoint(std::string_view name) const {
        if (m_checkpoint)
            m_checkpoint(name);
    }
    // Renames the folder aside, marks the project deleted and removes the renamed folder.
    void deleteFolderSafely(const ProjectRef& project, bool destroyJump);
    static bool sameList(const std::vector<ProjectRef>& a, const std::vector<ProjectRef>& b);

    QPointer<MainWindowVM> m_mainWindowVM;
    MissionControlMode m_controlMode = MissionControlMode::active;
    std::vector<ProjectRef> m_projects;
    std::vector<ProjectRef> m_filtered;
    QString m_search;
    AlertSlot m_errorMessage;
    Checkpoint m_checkpoint;
};

// The imported files a project's clips and stills use, added to `files` by path.
void addFilesOf(const Project& project, std::map<std::filesystem::path, ImportFileRef>& files);

// The QR link of a project: its first video source's card, else its stills card.
std::optional<std::string> qrLink(const Project& project);

} // namespace vlm
