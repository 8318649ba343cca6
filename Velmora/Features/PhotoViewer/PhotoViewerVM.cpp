/*
 * Keeps the state of the photo viewer for one project: the loaded photos, the featured ones among
 * them, the selection and the last photo clicked. Clicks arrive as row numbers, are resolved
 * against the shown section and change the selection by path; deletions are written to the stills
 * manager, whose signal brings them back to the grid. Changes to the pictures or their settings go
 * through restart(), which saves and runs the photos step again. When that step posts its
 * notification, the viewer reloads. make() is the way to create one, because reloading needs a
 * shared pointer to the viewer.
 */
#include "Velmora/Features/PhotoViewer/PhotoViewerVM.h"

#include "Platform/Imaging/ImageFile.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/SerialQueue.h"
#include "VLMHelpers/FilePath.h"

#include <QStringList>

#include <iostream>

namespace vlm {

namespace {

// The photos step posts this with the project as object once it has written new photos.
constexpr const char* photosGenerated = "PhotosStepDidGeneratePhotos";

// One queue for the whole process, so viewers open at the same time share it for reading samples.
SerialQueue& sampleQueue() {
    static SerialQueue queue("photo samples");
    return queue;
}

} // namespace

// Observing and the first load happen here and not in the constructor, since both need the
// finished shared pointer. The load may still be running when this returns; reloaded() tells when
// it is done.
std::shared_ptr<PhotoViewerVM> PhotoViewerVM::make(ProjectRef project) {
    std::shared_ptr<PhotoViewerVM> vm(new PhotoViewerVM(std::move(project)));
    std::weak_ptr<PhotoViewerVM> weak = vm;
    // The observer holds the viewer weakly: a strong pointer would form a cycle, as the viewer
    // owns the observer.
    vm->m_observer = TYObserver::make(photosGenerated, vm->m_project.get(), [weak](const Notification&) {
        if (auto self = weak.lock())
            [](std::shared_ptr<PhotoViewerVM> self) -> QCoro::Task<void> {
                // The viewer is passed to the lambda as a parameter, which the coroutine keeps. A
                // capture would belong to the temporary lambda and be gone after the first
                // suspension.
                auto reload = self->reloadPhotos();
                co_await std::move(reload);
            }(self);
    });
    [](std::shared_ptr<PhotoViewerVM> self) -> QCoro::Task<void> {
        auto reload = self->reloadPhotos();
        co_await std::move(reload);
    }(vm);
    return vm;
}

PhotoViewerVM::PhotoViewerVM(ProjectRef project)
    : m_project(std::move(project)), m_stills(m_project->stillsSources()), m_grid(new PhotoGridModel(*this, this)) {
    // A project may have no stills manager, so each use of it in this class checks for null.
    if (m_stills)
        m_deletedConnection = connect(m_stills.get(), &StillsSourceManager::deletedPhotosChanged, this,
                                      [this] {
                                          m_grid->flagsChanged(PhotoGridModel::deleted);
                                          emit headerChanged();
                                      });
    // The title depends on the section shown. reloadPhotos() relies on this too: it sends
    // showFeaturedChanged to refresh the title even though the section stays the same.
    connect(this, &PhotoViewerVM::showFeaturedChanged, this, &PhotoViewerVM::headerChanged);
}

PhotoViewerVM::~PhotoViewerVM() { disconnect(m_deletedConnection); }

QCoro::Task<void> PhotoViewerVM::reloadPhotos() {
    // Keeps the viewer alive while the load is awaited, even if its window drops it.
    auto self = shared_from_this();
    if (!m_stills)
        co_return;
    auto loading = m_stills->loadPhotos();
    co_await std::move(loading);
    // Begun only after the wait, so no event is handled halfway through a reset. Both lists change
    // inside it, as the grid may be showing either.
    m_grid->beginReplace();
    m_photos = m_stills->generatedPhotos();
    m_featured.clear();
    for (const auto& p : m_photos)
        if (p.featured())
            m_featured.push_back(p);
    m_grid->endReplace();
    emit photosChanged();
    emit showFeaturedChanged();
    // Ends the busy state that saveProcessingOverride() began.
    setProcessing(false);
    std::cout << "didLoadPhotos" << std::endl;
    emit reloaded();
}

void PhotoViewerVM::setShowFeatured(bool featured) {
    if (featured == m_showFeatured)
        return;
    // The two sections differ in length, so the switch itself has to happen inside the reset.
    m_grid->beginReplace();
    m_showFeatured = featured;
    m_grid->endReplace();
    emit showFeaturedChanged();
}

// Deleted photos stay in the total: twelve featured photos, three of them deleted, give "Featured
// - 12 (3 deleted)". Only deletions in the shown section count.
QString PhotoViewerVM::header() const {
    const auto& shown = list(m_showFeatured);
    const auto deleted = std::count_if(shown.begin(), shown.end(), [this](const GeneratedPhoto& p) { return isDeleted(p); });
    const QString title = m_showFeatured ? QStringLiteral("Featured - %1").arg(featuredCount())
                                         : QStringLiteral("All - %1").arg(count());
    return deleted == 0 ? title : title + QStringLiteral(" (%1 deleted)").arg(deleted);
}

// Deletions are kept by name without extension. setDeleted() writes the file's stem, so
// photoName() has to equal that stem.
bool PhotoViewerVM::isDeleted(const GeneratedPhoto& photo) const {
    return m_stills && m_stills->deletedPhotos().count(photo.photoName()) > 0;
}

void PhotoViewerVM::setProcessing(bool processing) {
    if (processing == m_processing)
        return;
    m_processing = processing;
    emit processingChanged();
}

void PhotoViewerVM::select(const GeneratedPhoto& photo, bool inFeatured) {
    // Shift comes before command and needs an earlier click; without one it acts like a click
    // without shift.
    if ((m_modifiers & shift) && m_lastSelected) {
        selectRange(*m_lastSelected, photo, inFeatured);
        // The range end becomes the next start, and ranges add to the selection: click 2,
        // shift-click 5, then shift-click 8 selects 2 to 8.
        setLastSelected(photo);
        return;
    }
    if (m_modifiers & command)
        toggleSelection(photo);
    else
        m_selected = {photo.imagePath()};
    setLastSelected(photo);
    m_grid->flagsChanged(PhotoGridModel::selected);
}

void PhotoViewerVM::setLastSelected(const GeneratedPhoto& photo) {
    const bool changed = !m_lastSelected || m_lastSelected->imagePath() != photo.imagePath();
    // Stored even when the path is the same, because a reload may have brought newer data for that
    // photo.
    m_lastSelected = photo;
    if (changed)
        emit lastSelectedChanged();
}

void PhotoViewerVM::selectRange(const GeneratedPhoto& from, const GeneratedPhoto& to, bool inFeatured) {
    const auto& photos = list(inFeatured);
    auto indexOf = [&](const GeneratedPhoto& p) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < photos.size(); ++i)
            if (photos[i].imagePath() == p.imagePath())
                return i;
        return std::nullopt;
    };
    const auto a = indexOf(from);
    const auto b = indexOf(to);
    // The earlier photo may not be in this section, for example one clicked under "All" that is
    // not featured. The selection then stays as it was.
    if (!a || !b)
        return;
    for (auto i = std::min(*a, *b); i <= std::max(*a, *b); ++i)
        m_selected.insert(photos[i].imagePath());
    m_grid->flagsChanged(PhotoGridModel::selected);
}

void PhotoViewerVM::toggleSelection(const GeneratedPhoto& photo) {
    // erase() returns how many it removed, so zero means the photo was not selected yet.
    if (!m_selected.erase(photo.imagePath()))
        m_selected.insert(photo.imagePath());
    m_grid->flagsChanged(PhotoGridModel::selected);
}

void PhotoViewerVM::toggleDelete(const GeneratedPhoto& photo, bool inFeatured) {
    // Without shift, the trash of a selected photo acts on the whole selection, and that of an
    // unselected photo selects it alone first. With A deleted, B not and both selected, clicking
    // B's trash deletes both and clicking A's restores both.
    if ((m_modifiers & shift) && m_lastSelected)
        selectRange(*m_lastSelected, photo, inFeatured);
    else if (!m_selected.count(photo.imagePath()))
        m_selected = {photo.imagePath()};
    // The clicked photo decides the direction for the whole selection.
    setDeleted(!isDeleted(photo), m_selected);
    setLastSelected(photo);
    // Covers the selection only; the deleted flags are announced when the stills manager signals
    // its change.
    m_grid->flagsChanged(PhotoGridModel::selected);
}

void PhotoViewerVM::setDeleted(bool deleted, const std::set<std::filesystem::path>& photos) {
    if (!m_stills)
        return;
    // A copy, edited and handed back once, so a large selection causes one signal and not one for
    // each photo. Adding a name twice or removing an absent one has no effect.
    auto names = m_stills->deletedPhotos();
    for (const auto& path : photos) {
        if (deleted)
            names.insert(path.stem().string());
        else
            names.erase(path.stem().string());
    }
    // One change; the stills manager asks the project to save.
    m_stills->setDeletedPhotos(std::move(names));
}

// Returns true only if pictures were added and processing restarted. In a mixed drop the pictures
// are added and the other files are named in the refusal.
bool PhotoViewerVM::addPhotos(const std::vector<ImportFileRef>& files) {
    std::vector<ImportFileRef> pictures;
    QStringList others;
    for (const auto& file : files) {
        if (isImageFileType(file->path()))
            pictures.push_back(file);
        else
            others << QString::fromStdString(file->path().filename().string());
    }
    const bool hasSource = m_stills && m_stills->source();
    // Nothing would be added without a still-camera source: processing again would only redo the same photos.
    setRefusal(!hasSource ? QStringLiteral("This project has no still camera: photos can only be added to a project "
                                           "with still-camera photos.")
               : others.isEmpty() ? QString()
                                  : QStringLiteral("Not a picture, not added: %1").arg(others.join(QStringLiteral(", "))));
    // Checked after the refusal is set, so the user gets the reason for a false result, and a drop
    // with nothing to refuse clears an older message.
    if (!hasSource || pictures.empty())
        return false;
    m_stills->add(pictures);
    restart("manual: photos added");
    return true;
}

void PhotoViewerVM::setRefusal(QString refusal) {
    if (refusal == m_refusal)
        return;
    m_refusal = std::move(refusal);
    emit refusalChanged();
}

void PhotoViewerVM::removeManualPhotos() {
    // Drops the source as a whole, not single files.
    if (m_stills)
        m_stills->setSource(nullptr);
    restart("manual: manual photos removed");
}

void PhotoViewerVM::saveProcessingOverride(std::optional<ImageRenderConfig> config) {
    // Set before the restart and cleared by the reload that follows the photos step's
    // notification.
    setProcessing(true);
    m_project->setOverrideProcessingSettings(std::move(config));
    restart("manual: image processing override changed");
}

QCoro::Task<PhotoViewerVM::Samples> PhotoViewerVM::sampleStills() const {
    if (!m_stills || !m_stills->source())
        co_return Samples{};
    // Only files examined and found without a QR code: the card shots would make poor examples.
    std::vector<std::filesystem::path> candidates;
    for (const auto& file : m_stills->source()->files())
        if (file->qrState().kind == ImportFile::QrState::Kind::none)
            candidates.push_back(file->path());
    // Takes the photos at one half and three quarters: of eight candidates, numbers 4 and 6
    // counted from 0. With one or two candidates both picks are the same photo, and with none the
    // check below drops both.
    const auto n = candidates.size();
    std::vector<std::filesystem::path> picks;
    for (const auto index : {n / 2, 3 * n / 4})
        if (index < n)
            picks.push_back(candidates[index]);
    // The paths are copied into the job, which runs off this thread and must not touch the viewer.
    // After the wait nothing of the viewer is used, so it need not be kept alive here.
    auto reading = sampleQueue().run([picks] {
        std::vector<QImage> read;
        for (const auto& path : picks)
            if (const auto image = ImageFile::read(path, {600.0, true}))
                read.push_back(image->toQImage());
        // Unreadable files were skipped, so if the first pick fails the second takes its place.
        // Either sample can be empty.
        Samples out;
        if (!read.empty())
            out.first = read[0];
        if (read.size() > 1)
            out.second = read[1];
        return out;
    });
    co_return co_await std::move(reading);
}

// Shared end of each change to the pictures or their settings: the change must already be in the
// project, since saving, the problem check and the processing work from it.
void PhotoViewerVM::restart(std::string reason) {
    if (m_project->didInit())
        m_project->requestSave();
    m_project->recomputeProblems();
    // Not awaited by the caller. The coroutine holds the project itself, so processing goes on if
    // the viewer closes, and it catches errors here because nobody else would see them.
    [](ProjectRef project, std::string reason) -> QCoro::Task<void> {
        try {
            auto restarting = project->restartProcessing(ProcessStepType::photos, std::move(reason));
            co_await std::move(restarting);
        } catch (const std::exception& e) {
            VLM_LOGE(std::string("Restart after a photo change failed: ") + e.what());
        }
    }(m_project, std::move(reason));
}

std::optional<GeneratedPhoto> PhotoViewerVM::shownAt(int index) const {
    const auto& photos = list(m_showFeatured);
    // The row comes from the view and may be out of date after a reload; such a click is then
    // ignored.
    if (index < 0 || index >= int(photos.size()))
        return std::nullopt;
    return photos[std::size_t(index)];
}

void PhotoViewerVM::clicked(int index, int modifiers) {
    if (const auto p = shownAt(index)) {
        // Set first, because select() reads the keys from this member and not from a parameter.
        m_modifiers = modifiers;
        select(*p, m_showFeatured);
    }
}

void PhotoViewerVM::trashClicked(int index, int modifiers) {
    if (const auto p = shownAt(index)) {
        // toggleDelete() reads the shift key from here as well.
        m_modifiers = modifiers;
        toggleDelete(*p, m_showFeatured);
    }
}

} // namespace vlm
