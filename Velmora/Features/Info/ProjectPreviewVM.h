// A small preview of one project for the delete and merge sheets: its camera badges, its name and four
// pictures from its footage (the jump's main moments first), so staff recognise the jump before an
// irreversible step. A project without video shows its still-camera side instead: the best face of each
// quarter of its photos, else four of its still files. Frames and pictures are read on a worker at about the
// slot's size; a slot whose picture cannot be made keeps its placeholder. Reads the project, never changes
// it. Main thread.
#pragma once

#include "Velmora/Models/Project/Project.h"

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <optional>
#include <vector>

namespace vlm {

class ProjectPreviewVM : public QObject, public std::enable_shared_from_this<ProjectPreviewVM> {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QStringList badges READ badges CONSTANT)
    // Four pictures; a null one stands for the placeholder.
    Q_PROPERTY(QVariantList thumbnails READ thumbnails NOTIFY thumbnailsChanged)
    // Four turns in degrees (clockwise), one per slot.
    Q_PROPERTY(QVariantList angles READ angles NOTIFY thumbnailsChanged)

public:
    static constexpr int slotCount = 4;
    static constexpr int thumbWidth = 150;
    static constexpr int thumbHeight = 84;

    static std::shared_ptr<ProjectPreviewVM> make(ProjectRef project);

    // Starts filling the slots; each picture is stored as it arrives.
    void load();
    // The clips whose pictures fill the slots: the jump's main moments first, then the other usable clips, in
    // clip order; none when the project has no video source.
    static std::optional<std::vector<ClipRef>> previewClips(const Project& project, std::size_t count);
    // The pictures of a project without video, slot by slot: with more than four photos, the best face of each
    // quarter (the earliest on a tie); else, with more than eight still files, files 2 to 5; else none.
    using StillPicks = std::array<std::optional<std::filesystem::path>, slotCount>;
    static StillPicks stillPicks(const std::vector<GeneratedPhoto>& photos, const std::vector<ImportFileRef>& files);

    QString name() const;
    QStringList badges() const;
    QVariantList thumbnails() const;
    QVariantList angles() const;
    const ProjectRef& project() const { return m_project; }

signals:
    void thumbnailsChanged();

private:
    explicit ProjectPreviewVM(ProjectRef project) : m_project(std::move(project)) {}
    void fill(std::size_t slot, QImage image, std::optional<Orientation> orientation);
    void loadStills();

    ProjectRef m_project;
    std::array<QImage, slotCount> m_images;
    std::array<std::optional<Orientation>, slotCount> m_orientations;
};

} // namespace vlm
