/*
 * Holds the loaded projects and the part of them that matches the search, and carries out the
 * operations that add, merge and delete projects. Changes to the list go through setProjects,
 * which filters again and then trims the window's selection to what is still listed. Merging and
 * deleting also change the disk, in an order that lets finishInterruptedChanges complete or drop a
 * half-done change from the journal and the renamed folders it finds. Slow work runs in
 * coroutines, so the list can change between their steps.
 */
#include "Velmora/Features/MissionControl/ProjectListVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/LogFatalError.h"
#include "VLMAPI/JsonCoding.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/ProjectListState.h"
#include "Velmora/Models/Project/ProjectServices.h"

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>

namespace vlm {

namespace fs = std::filesystem;

std::string missionControlMode::raw(MissionControlMode mode) { return mode == MissionControlMode::all ? "all" : "active"; }

// Text that names neither mode gives nullopt, which leaves the fallback to the caller.
std::optional<MissionControlMode> missionControlMode::fromRaw(std::string_view text) {
    if (text == "active")
        return MissionControlMode::active;
    if (text == "all")
        return MissionControlMode::all;
    return std::nullopt;
}

std::optional<std::string> qrLink(const Project& project) {
    if (auto info = project.qrInfo())
        return info->link;
    return std::nullopt;
}

// Without a search both lists start out equal. No signal is sent and the selection is not touched,
// so this works before a main window is set.
ProjectListVM::ProjectListVM(std::vector<ProjectRef> projects, QObject* parent)
    : QObject(parent), m_projects(projects), m_filtered(std::move(projects)) {}

// Same ids in the same order. Two objects with one id count as equal here, which is why the
// setters below store the new list even when they send no signal.
bool ProjectListVM::sameList(const std::vector<ProjectRef>& a, const std::vector<ProjectRef>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ProjectRef& x, const ProjectRef& y) { return x->id() == y->id(); });
}

void ProjectListVM::setControlMode(MissionControlMode mode) {
    const bool changed = mode != m_controlMode;
    m_controlMode = mode;
    if (changed)
        emit controlModeChanged();
    // The selection is cleared even if the mode stays the same. Listeners of controlModeChanged
    // still see the old selection.
    if (m_mainWindowVM)
        m_mainWindowVM->setSelectedProjects({});
}

void ProjectListVM::setProjects(std::vector<ProjectRef> projects) {
    const bool changed = !sameList(projects, m_projects);
    m_projects = std::move(projects);
    // Sent before the filter runs, so a listener that reads filteredProjects here still gets the
    // previous ones.
    if (changed)
        emit projectsChanged();
    recomputeFiltered();
}

void ProjectListVM::setFilteredProjects(std::vector<ProjectRef> projects) {
    const bool changed = !sameList(projects, m_filtered);
    m_filtered = std::move(projects);
    if (changed)
        emit filteredProjectsChanged();
    // Runs also when the ids are unchanged, since the selection is checked against the list as it
    // is now stored.
    pruneSelection();
}

void ProjectListVM::setSearch(const QString& search) {
    const bool changed = search != m_search;
    m_search = search;
    if (changed)
        emit searchChanged();
    recomputeFiltered();
}

// Matches the search anywhere in the name, ignoring case: "ana" finds "Ana Example" and "Diana".
// The order of the projects is kept.
void ProjectListVM::recomputeFiltered() {
    if (m_search.isEmpty()) {
        setFilteredProjects(m_projects);
        return;
    }
    std::vector<ProjectRef> found;
    for (const auto& p : m_projects)
        if (p->qmlName().contains(m_search, Qt::CaseInsensitive))
            found.push_back(p);
    setFilteredProjects(std::move(found));
}

// Keeps the selected projects that the filtered list still holds, compared by id. The main window
// has to be set before any call that filters, so before setProjects, setSearch and add.
void ProjectListVM::pruneSelection() {
    if (!m_mainWindowVM)
        logFatalError("MainWindowVM not set");
    ProjectSelection kept;
    for (const auto& p : m_mainWindowVM->selectedProjects().projects())
        if (std::any_of(m_filtered.begin(), m_filtered.end(), [&](const ProjectRef& f) { return f->id() == p->id(); }))
            kept.insert(p);
    m_mainWindowVM->setSelectedProjects(std::move(kept));
}

void ProjectListVM::startProcessing() {
    for (const auto& p : m_projects)
        p->startProcessingIfNeeded();
}

// Collects a project's footage by path, from its clips and its still camera. emplace keeps the
// first entry when a path turns up twice, and clips without a file are left out.
void addFilesOf(const Project& p, std::map<fs::path, ImportFileRef>& files) {
    if (const auto& video = p.videoSources())
        for (const auto& source : video->sources())
            for (const auto& clip : source->clips())
                if (clip->file())
                    files.emplace(clip->file()->path(), clip->file());
    if (const auto& stills = p.stillsSources(); stills && stills->source())
        for (const auto& file : stills->source()->files())
            files.emplace(file->path(), file);
}

std::map<fs::path, ImportFileRef> ProjectListVM::activeFiles() const {
    std::map<fs::path, ImportFileRef> files;
    for (const auto& p : m_projects)
        addFilesOf(*p, files);
    return files;
}

// Projects can merge when none is approved, no camera type occurs twice and at most one has manual
// stills. A videographer project and a selfie project pass; two videographer projects do not. The
// types seen so far are collected along the way, so each candidate is checked against all those
// before it.
bool ProjectListVM::canMerge(const std::vector<ProjectRef>& projects, const ProjectRef& with) const {
    auto candidates = projects;
    candidates.push_back(with);
    std::set<CameraType> cameras;
    bool stills = false;
    for (const auto& c : candidates) {
        if (c->approved())
            return false;
        const auto types = c->sourceTypes();
        if (types.hasManualStills && stills)
            return false;
        for (auto t : types.cameraTypes)
            if (cameras.count(t))
                return false;
        stills = stills || types.hasManualStills;
        cameras.insert(types.cameraTypes.begin(), types.cameraTypes.end());
    }
    return true;
}

// Projects with the same QR link belong to one jump. The new project is merged with all listed
// ones that share its link, if canMerge agrees; otherwise it is appended as a project of its own.
void ProjectListVM::add(const ProjectRef& project) {
    if (const auto link = qrLink(*project)) {
        std::vector<ProjectRef> matches;
        for (const auto& p : m_projects)
            if (qrLink(*p) == link)
                matches.push_back(p);
        if (!matches.empty() && canMerge(matches, project)) {
            // Added last: merge takes the first value it finds for names, booking and filmers, so
            // what the listed projects already hold wins over the newcomer's.
            matches.push_back(project);
            merge(matches);
            VLM_LOGE("Merged: " + *link + " on initial add");
            return;
        }
    }
    // A changed copy goes through setProjects, which has to compare it with the stored list to
    // know whether to send projectsChanged.
    auto list = m_projects;
    list.push_back(project);
    setProjects(std::move(list));
    emit projectsAppended();
    project->startProcessingIfNeeded();
    if (project->didInit())
        project->requestSave();
}

namespace {

// Gives ["A", "B"] for two projects and [] for none.
std::string quotedNames(const std::vector<ProjectRef>& projects) {
    std::string text = "[";
    for (std::size_t i = 0; i < projects.size(); ++i)
        text += (i ? ", \"" : "\"") + projects[i]->name() + "\"";
    return text + "]";
}

// The prefix and the ".json" ending are how finishInterruptedChanges recognises a journal, so the
// three have to change together.
fs::path journalFile(const fs::path& projectsFolder, const QUuid& mergedId) {
    return projectsFolder / (std::string(ProjectListVM::mergeJournalPrefix) + uuidText(mergedId) + ".json");
}

// The folder a project may remove: its own, directly inside the projects folder.
fs::path checkedProjectFolder(const Project& project) {
    // Both paths are resolved first, so links and ".." cannot make a folder elsewhere look like a
    // child of the root. With the root /data/projects, /data/projects/A passes, while
    // /data/projects/A/sub and the root itself are refused because their parent is another folder.
    const auto root = fs::weakly_canonical(Dependencies::get<ProjectFolderProviderKey>()->path());
    const auto folder = fs::weakly_canonical(project.projectPath());
    if (folder.parent_path() != root || folder.filename().string().starts_with("."))
        throw ProjectListVM::Fail(ProjectListVM::Fail::Case::outsideProjectsFolder,
                                  "Project folder is not in the projects folder: " + project.projectPath().string());
    return folder;
}

// For clean-up where a failure must not stop the caller: it is logged instead of thrown. A path
// that does not exist is no error.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec)
        VLM_LOGE(fmt::format("Failed to remove {}: {}", path.string(), ec.message()));
}

} // namespace

// Builds one project out of several and removes the originals. Everything that can refuse the
// merge comes before the first deletion, and where projects disagree the earlier one in the list
// wins, apart from the choice of stills.
void ProjectListVM::merge(const std::vector<ProjectRef>& projects) {
    if (projects.empty())
        return;
    // 1. Video sources, videographer first, then as VideoSources orders them.
    VideoSources::SourceList sources;
    for (const auto& p : projects)
        if (const auto& video = p->videoSources())
            sources.insert(sources.end(), video->sources().begin(), video->sources().end());
    // Stable, so sources with the same camera type keep the order of their projects.
    std::stable_sort(sources.begin(), sources.end(),
                     [](const auto& a, const auto& b) { return a->cameraType() < b->cameraType(); });
    if (sources.size() > 2) {
        // A video record holds one or two cameras: merging would drop footage, so nothing is merged.
        VLM_LOGE(fmt::format("Not merging {}: {} video sources", quotedNames(projects), sources.size()));
        return;
    }
    VideoSourcesRef videoSources = sources.empty() ? nullptr : VideoSources::make(sources);

    // 2. The still-camera source.
    std::vector<ProjectRef> withStills;
    for (const auto& p : projects)
        if (p->stillsSources() && p->stillsSources()->source())
            withStills.push_back(p);
    std::shared_ptr<StillsMediaSource> stills;
    if (!withStills.empty()) {
        // With several stills sources, the first project whose first camera type is the
        // videographer supplies them, and failing that the first project that has stills.
        auto chosen = withStills.front();
        if (withStills.size() > 1) {
            VLM_LOGE("More than one stills source for merge: " + quotedNames(projects));
            for (const auto& p : withStills) {
                const auto types = p->sourceTypes().cameraTypes;
                if (!types.empty() && *types.begin() == CameraType::videographer) {
                    chosen = p;
                    break;
                }
            }
        }
        stills = chosen->stillsSources()->source();
    }

    // 3-5. Import name, booking with its claim, filmers.
    std::optional<std::string> importName;
    std::optional<Booking> booking;
    std::optional<QUuid> claim;
    std::optional<std::int64_t> selfie;
    std::optional<std::int64_t> videographer;
    std::vector<std::pair<QUuid, std::optional<std::string>>> claimsToDestroy;
    for (const auto& p : projects) {
        if (!importName)
            importName = p->importName();
        if (!selfie)
            selfie = p->filmerSelfieId();
        if (!videographer)
            videographer = p->filmerVideographerId();
        // The first booked project gives both the booking and the claim, so the two stay a pair.
        // Claims of the others are collected for destruction, also those found before it: an
        // unbooked project with a claim, then booked B, then booked C keeps B's claim and destroys
        // the other two, C's together with its customer name.
        if (!booking && p->booking()) {
            booking = p->booking();
            claim = p->jumpClaimId();
            continue;
        }
        if (p->jumpClaimId())
            claimsToDestroy.emplace_back(*p->jumpClaimId(),
                                         p->booking() ? std::optional(p->booking()->name) : std::nullopt);
    }

    // 6. The new project, on disk before anything of the old ones goes.
    auto merged = Project::make(videoSources, StillsSourceManager::make(stills), importName, booking);
    merged->setJumpClaimId(claim);
    merged->setFilmerSelfieId(selfie);
    merged->setFilmerVideographerId(videographer);
    const auto root = Dependencies::get<ProjectFolderProviderKey>()->path();
    const auto journal = journalFile(root, merged->id());
    // The journal is written before the merged project. If the program ends between the two
    // writes, the journal names a project without a project file and the originals are kept at the
    // next clean-up; once save has finished, the same journal means that the originals may go.
    try {
        nlohmann::json sourcesJson = nlohmann::json::array();
        for (const auto& p : projects)
            sourcesJson.push_back(uuidText(p->id()));
        fs::create_directories(root);
        const auto text = nlohmann::json{{"merged", uuidText(merged->id())}, {"sources", sourcesJson}}.dump();
        writeFileAtomically(journal, QByteArray::fromStdString(text));
        checkpoint("journal written");
        merged->save();
        checkpoint("merged project written");
    } catch (const std::exception& e) {
        VLM_LOGE(fmt::format("Merge of {} failed, the projects stay as they were: {}", quotedNames(projects), e.what()));
        // The originals are still untouched here, so undoing the merge means dropping the new
        // project and its journal.
        merged->deleteProject(false);
        removeQuietly(journal);
        return;
    }

    // 7. The merged-away projects, each renamed aside and removed.
    for (const auto& p : projects) {
        VLM_LOGI("Delete project " + uuidText(p->id()));
        // Caught for each project, so one that fails does not keep the others from being removed.
        try {
            deleteFolderSafely(p, false);
        } catch (const std::exception& e) {
            VLM_LOGE("Failed to delete project during merge " + uuidText(p->id()));
            VLM_LOGE(std::string("Reason: ") + e.what());
        }
        removeFromList(p->id());
        checkpoint("source deleted");
    }
    // Only after the loop: were it removed earlier, an interruption among the deletions would
    // leave originals beside the merged project with nothing to tell that they belong to it.
    removeQuietly(journal);
    checkpoint("journal removed");

    // Jump claims of all but the project whose booking was kept.
    auto services = Dependencies::get<ProjectServicesKey>();
    for (auto& [id, customer] : claimsToDestroy) {
        // Started without waiting, so the merge does not depend on the answer. What the coroutine
        // needs is passed as parameters, which are copied into its frame; captures would be gone
        // with the temporary lambda at its first suspension. Errors are caught inside, as no
        // caller is left to receive them.
        [](std::shared_ptr<ProjectServices> services, QUuid id, std::optional<std::string> customer) -> QCoro::Task<void> {
            try {
                auto destroy = services->destroyJump(id, std::move(customer));
                co_await std::move(destroy);
            } catch (const std::exception&) {
                VLM_LOGE("Failed to destroy jump claim: " + uuidText(id));
            }
        }(services, id, customer);
    }

    // 8-9. Listed, its clip types allocated again across both cameras, then started. The analyse step would
    // allocate only when some clip is still undetermined, and merged clips are usually all typed.
    VLM_LOGI("Append project " + uuidText(merged->id()));
    auto list = m_projects;
    list.push_back(merged);
    setProjects(std::move(list));
    emit projectsAppended();
    if (merged->didInit())
        merged->requestSave();
    [](ProjectRef merged) -> QCoro::Task<void> {
        if (const auto sources = merged->videoSources()) {
            // Types staff chose by hand are theirs: the allocation only types the other clips.
            std::vector<std::pair<ClipRef, ClipType>> byHand;
            // Noted before the allocation, which may overwrite them, and set again after it.
            for (const auto& clip : sources->allClips())
                if (clip->typeSetByHand())
                    byHand.emplace_back(clip, clip->type());
            // A failed allocation is logged and the rest still runs, so the project gets its
            // hand-set types back and is processed.
            try {
                auto allocating = Dependencies::get<ProjectServicesKey>()->reallocateTypes(sources);
                co_await std::move(allocating);
            } catch (const std::exception& e) {
                VLM_LOGE("Type allocation after merge failed for " + uuidText(merged->id()) + ": " + e.what());
            }
            for (const auto& [clip, type] : byHand) {
                // As the editor sets it: a clip of the same one-per-jump type gives way.
                for (const auto& source : sources->sources()) {
                    auto setting = source->setType(type, clip);
                    co_await std::move(setting);
                }
            }
            merged->recomputeProblems();
            if (merged->didInit())
                merged->requestSave();
        }
        // The project may have been deleted while the coroutine was suspended. One without video
        // sources comes here directly.
        if (!merged->deleted())
            merged->startProcessingIfNeeded();
    }(merged);
}

// Checks first, then changes: the folder must be a direct child of the projects folder and must
// hold no footage of another listed project. Both checks throw while disk and project are still as
// they were.
void ProjectListVM::deleteFolderSafely(const ProjectRef& project, bool destroyJump) {
    const auto folder = checkedProjectFolder(*project);
    // Footage of another project never goes with this folder.
    const auto ownId = project->id();
    for (const auto& p : m_projects) {
        if (p->id() == ownId)
            continue;
        std::map<fs::path, ImportFileRef> files;
        addFilesOf(*p, files);
        for (const auto& [path, file] : files) {
            // The relative path shows whether the file lies inside: for the folder /p/A,
            // /p/A/clip.mp4 gives "clip.mp4" and is refused, while /p/B/clip.mp4 gives
            // "../B/clip.mp4" and is fine. Links are resolved first, so footage reached through
            // one is found too.
            const auto resolved = fs::weakly_canonical(path);
            const auto rel = resolved.lexically_relative(folder);
            if (!rel.empty() && *rel.begin() != "..")
                throw Fail(Fail::Case::holdsFootageInUse,
                           fmt::format("Project folder {} holds footage of project {}", folder.string(), p->name()));
        }
    }
    std::optional<fs::path> aside;
    if (fs::exists(folder)) {
        // A rename within one parent folder takes effect at once, whereas removing a large folder
        // takes time and can be cut short. Whatever is left under the prefix is cleared by
        // finishInterruptedChanges.
        aside = folder.parent_path() / (std::string(trashPrefix) + folder.filename().string());
        // A leftover of an earlier attempt would make the rename fail, as a folder cannot replace
        // one that has content.
        removeQuietly(*aside);
        fs::rename(folder, *aside); // throws: nothing has changed yet
        checkpoint("folder renamed aside");
    }
    project->deleteProject(destroyJump);
    if (aside)
        fs::remove_all(*aside);
}

// An id that is not listed changes nothing and sends no signal.
void ProjectListVM::removeFromList(const QUuid& id) {
    auto list = m_projects;
    const auto it = std::find_if(list.begin(), list.end(), [&](const ProjectRef& p) { return p->id() == id; });
    if (it == list.end())
        return;
    list.erase(it);
    setProjects(std::move(list));
}

void ProjectListVM::deleteProject(const ProjectRef& project, bool destroyJump) {
    // Comes first because it can throw: the project then stays both selected and listed.
    deleteFolderSafely(project, destroyJump);
    if (m_mainWindowVM) {
        auto selection = m_mainWindowVM->selectedProjects();
        selection.remove(project->id());
        m_mainWindowVM->setSelectedProjects(std::move(selection));
    }
    removeFromList(project->id());
}

// Also destroys the jumps. A project that cannot be deleted is logged and the remaining ones are
// still tried.
void ProjectListVM::deleteProjects(const std::vector<ProjectRef>& projects) {
    for (const auto& p : projects) {
        try {
            deleteProject(p, true);
        } catch (const std::exception& e) {
            VLM_LOGE("Unable to delete project");
            VLM_LOGE(std::string("Reason: ") + e.what());
        }
    }
}

// Finds the project by its folder, with both paths in canonical form so that different spellings
// of one folder match. The jump is kept. Returns false when no listed project has that folder.
bool ProjectListVM::deleteProject(const fs::path& path) {
    const fs::path wanted = canonicalPath(path);
    for (const auto& p : m_projects)
        if (canonicalPath(p->projectPath()) == wanted) {
            deleteProject(p, false);
            // Leaves at once, because the deletion has replaced the list this loop runs over.
            return true;
        }
    return false;
}

std::set<fs::path> ProjectListVM::loadedProjectFolders() const {
    std::set<fs::path> folders;
    for (const auto& p : m_projects)
        folders.insert(canonicalPath(p->projectPath()));
    return folders;
}

QCoro::Task<void> ProjectListVM::reallocateAllProjects(bool clearAnalysis) {
    // A copy, since the list may change while the loop is suspended.
    const auto projects = m_projects;
    for (const auto& p : projects) {
        if (clearAnalysis && p->videoSources()) {
            auto refresh = p->videoSources()->refreshFileStates();
            co_await std::move(refresh);
        }
        const std::string reason =
            std::string("debug menu: reallocate all projects (clearAnalysis: ") + (clearAnalysis ? "true" : "false") + ")";
        p->recomputeProblems();
        // Not awaited, so the projects restart side by side. The project and the reason are
        // parameters and live in the coroutine's frame, independent of this loop.
        [](ProjectRef p, std::string reason) -> QCoro::Task<void> {
            auto restart = p->restartProcessing(ProcessStepType::analyse, std::move(reason));
            co_await std::move(restart);
        }(p, reason);
    }
}

// Takes the projects one after the other from a copy of the list. The line on stdout comes after
// the last one and is flushed, because output to a pipe is buffered and a waiting reader would not
// see it yet.
QCoro::Task<void> ProjectListVM::saveAllScreenshots(ProjectWork saveScreenshots) {
    const auto projects = m_projects;
    for (const auto& p : projects) {
        auto saving = saveScreenshots(p);
        co_await std::move(saving);
    }
    std::fputs("Screenshots saved\n", stdout);
    std::fflush(stdout);
}

QCoro::Task<void> ProjectListVM::zipSelectedProjects(ProjectWork zip) {
    if (!m_mainWindowVM)
        co_return;
    // The selection as it is now; later clicks do not change what gets zipped.
    const auto selected = m_mainWindowVM->selectedProjects().projects();
    for (const auto& p : selected) {
        auto zipping = zip(p);
        co_await std::move(zipping);
    }
}

// Cleans up after a merge or delete that was cut short. It works on the folders alone and does not
// touch the list. Folders with the trash prefix are removed at once, as their delete had already
// been decided; journals are collected and handled after the scan.
void ProjectListVM::finishInterruptedChanges(const fs::path& projectsFolder) {
    std::error_code ec;
    if (!fs::is_directory(projectsFolder, ec))
        return;
    std::vector<fs::path> journals;
    for (const auto& entry : fs::directory_iterator(projectsFolder, ec)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(trashPrefix) && entry.is_directory()) {
            VLM_LOGI("Removing the folder of an interrupted delete: " + name);
            removeQuietly(entry.path());
        } else if (name.starts_with(mergeJournalPrefix) && name.ends_with(".json")) {
            journals.push_back(entry.path());
        }
    }
    for (const auto& journal : journals) {
        try {
            std::ifstream in(journal);
            const auto json = nlohmann::json::parse(in);
            const auto merged = json.at("merged").get<std::string>();
            if (!json.at("merged").is_string() || fs::path(merged).filename() != merged || merged.starts_with("."))
                throw std::runtime_error("bad merged id");
            // The merged project's file decides. If it exists, the merge had got past its save and
            // the remaining originals go: with two of three already deleted, the third is removed
            // here. If not, the originals are the only copy and stay.
            if (fs::is_regular_file(projectsFolder / merged / Project::fileName)) {
                for (const auto& source : json.at("sources")) {
                    const auto id = source.get<std::string>();
                    // An id has to be a single plain folder name: for "a/b" or "../x" the filename
                    // differs from the whole, so it is skipped. The merged project's own id is
                    // skipped as well, or the result of the merge would be removed.
                    if (id.empty() || fs::path(id).filename() != id || id.starts_with(".") || id == merged)
                        continue;
                    if (fs::exists(projectsFolder / id)) {
                        VLM_LOGI("Completing an interrupted merge into " + merged + ": removing " + id);
                        removeQuietly(projectsFolder / id);
                    }
                }
            } else {
                VLM_LOGI("An interrupted merge into " + merged + " never reached the disk: its projects stay");
            }
        } catch (const std::exception& e) {
            VLM_LOGE("Unreadable merge journal " + journal.filename().string() + ": " + e.what());
        }
        // Removed whatever the outcome, so an unreadable journal is reported once and not at each
        // run.
        removeQuietly(journal);
    }
}

} // namespace vlm
