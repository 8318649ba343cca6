// The photos of one project as the photo viewer shows them: every photo its photos step made (deleted ones
// included, dimmed), or only the featured ones; selection by click, Shift-click (a range) and Ctrl-click (one
// more or one less); delete and restore by name, which touches no file and only changes the project's set of
// deleted photos; adding still-camera photos and removing the still-camera source, each followed by a restart
// of the project's processing from the photos step. Reloads by itself when the photos step posts new photos.
// The grid decodes its thumbnails off the main thread (see PhotoThumbnails). Main thread.
#pragma once

#include "TYObserver/TYObserver.h"
#include "Velmora/Features/PhotoViewer/PhotoGridModel.h"
#include "Velmora/Models/Project/Project.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vlm {

class PhotoViewerVM : public QObject, public std::enable_shared_from_this<PhotoViewerVM> {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY photosChanged)
    Q_PROPERTY(int featuredCount READ featuredCount NOTIFY photosChanged)
    Q_PROPERTY(bool showFeatured READ showFeatured WRITE setShowFeatured NOTIFY showFeaturedChanged)
    // The header: "All - <n>" or "Featured - <n>", followed by " (<k> deleted)" while the section holds deleted
    // photos (they still count, and are only left out of the jump).
    Q_PROPERTY(QString header READ header NOTIFY headerChanged)
    // The photos of the shown section as the grid's rows (see PhotoGridModel).
    Q_PROPERTY(QAbstractItemModel* shown READ grid CONSTANT)
    Q_PROPERTY(bool processing READ processing WRITE setProcessing NOTIFY processingChanged)
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)

public:
    enum Modifier { none = 0, shift = 1, command = 2 };

    static std::shared_ptr<PhotoViewerVM> make(ProjectRef project);
    ~PhotoViewerVM() override;

    QCoro::Task<void> reloadPhotos();

    const std::vector<GeneratedPhoto>& photos() const { return m_photos; }
    const std::vector<GeneratedPhoto>& featuredPhotos() const { return m_featured; }
    int count() const { return int(m_photos.size()); }
    int featuredCount() const { return int(m_featured.size()); }
    bool showFeatured() const { return m_showFeatured; }
    void setShowFeatured(bool featured);
    QString header() const;
    const std::vector<GeneratedPhoto>& shownPhotos() const { return list(m_showFeatured); }
    PhotoGridModel* grid() const { return m_grid; }
    bool processing() const { return m_processing; }
    void setProcessing(bool processing);
    // Why the last addition of photos was refused, else empty.
    const QString& refusal() const { return m_refusal; }

    // The Shift and Ctrl state as the grid last reported it (Modifier flags).
    void setModifiers(int modifiers) { m_modifiers = modifiers; }
    const std::set<std::filesystem::path>& selectedPhotos() const { return m_selected; }
    const std::optional<GeneratedPhoto>& lastSelectedPhoto() const { return m_lastSelected; }
    bool isDeleted(const GeneratedPhoto& photo) const;

    void select(const GeneratedPhoto& photo, bool inFeatured);
    void selectRange(const GeneratedPhoto& from, const GeneratedPhoto& to, bool inFeatured);
    void toggleSelection(const GeneratedPhoto& photo);
    void toggleDelete(const GeneratedPhoto& photo, bool inFeatured);
    void setDeleted(bool deleted, const std::set<std::filesystem::path>& photos);

    // Still-camera files added to the project's still source, then processing from the photos step again.
    // Refused with a sentence when the project has no still-camera source; files that are not pictures are left
    // out and named in the sentence (false when nothing was added).
    bool addPhotos(const std::vector<ImportFileRef>& files);
    void removeManualPhotos();
    // The processing sheet's Save: marks the viewer as processing, stores the project's own photo values (none:
    // the application's), and processes the photos again.
    void saveProcessingOverride(std::optional<ImageRenderConfig> config);

    // Two still-camera photos without a QR code as 600-pixel pictures, for the processing sheet's examples:
    // the ones half-way and three quarters through; both absent without a still-camera source. Read on a
    // worker (a camera's stills are tens of megapixels); resumes on the main thread.
    using Samples = std::pair<std::optional<QImage>, std::optional<QImage>>;
    QCoro::Task<Samples> sampleStills() const;

    const ProjectRef& project() const { return m_project; }

    // The grid's calls, by index in the shown section.
    Q_INVOKABLE void clicked(int index, int modifiers);
    Q_INVOKABLE void trashClicked(int index, int modifiers);

signals:
    void photosChanged();
    void showFeaturedChanged();
    void processingChanged();
    void refusalChanged();
    void reloaded();
    void lastSelectedChanged();
    void headerChanged();

private:
    explicit PhotoViewerVM(ProjectRef project);
    const std::vector<GeneratedPhoto>& list(bool inFeatured) const { return inFeatured ? m_featured : m_photos; }
    std::optional<GeneratedPhoto> shownAt(int index) const;
    void restart(std::string reason);
    void setRefusal(QString refusal);
    void setLastSelected(const GeneratedPhoto& photo);

    ProjectRef m_project;
    std::shared_ptr<StillsSourceManager> m_stills;
    std::shared_ptr<TYObserver> m_observer;
    std::vector<GeneratedPhoto> m_photos;
    std::vector<GeneratedPhoto> m_featured;
    bool m_showFeatured = false;
    bool m_processing = false;
    QString m_refusal;
    int m_modifiers = none;
    std::optional<GeneratedPhoto> m_lastSelected;
    std::set<std::filesystem::path> m_selected;
    QMetaObject::Connection m_deletedConnection;
    PhotoGridModel* m_grid = nullptr;
};

} // namespace vlm
