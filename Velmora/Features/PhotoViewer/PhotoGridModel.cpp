/*
 * Presents the viewer's shown photos as a flat list and keeps no rows of its own: the row count
 * and the values are read from the viewer at each call. The viewer therefore has to change its
 * list between beginReplace() and endReplace(), or views would hold a row count that no longer
 * fits. Flags are looked up in the viewer too, and flagsChanged() makes views ask for them again.
 */
#include "Velmora/Features/PhotoViewer/PhotoGridModel.h"

#include "Velmora/Features/PhotoViewer/PhotoThumbnails.h"
#include "Velmora/Features/PhotoViewer/PhotoViewerVM.h"
#include "RenderTypes/ModelJSON.h"

#include <QUrl>

namespace vlm {

// Only stores the reference: the viewer creates this model while it is itself still being
// constructed, so nothing may be read from it here. The viewer must outlive the model.
PhotoGridModel::PhotoGridModel(const PhotoViewerVM& viewer, QObject* parent) : QAbstractListModel(parent), m_viewer(viewer) {}

int PhotoGridModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows in a flat list have no children.
    return parent.isValid() ? 0 : int(m_viewer.shownPhotos().size());
}

QVariant PhotoGridModel::data(const QModelIndex& index, int role) const {
    const auto& photos = m_viewer.shownPhotos();
    // An index kept from before the list shrank gives an empty value instead of reading past the
    // end.
    if (!index.isValid() || index.row() < 0 || index.row() >= int(photos.size()))
        return {};
    const auto& p = photos[std::size_t(index.row())];
    switch (role) {
    case name:
        return QString::fromStdString(p.photoName());
    case fileName:
        return QString::fromStdString(p.imagePath().filename().string());
    case path:
        return QString::fromStdString(p.imagePath().string());
    case url:
        return QUrl::fromLocalFile(QString::fromStdString(p.imagePath().string())).toString();
    case thumbnailUrl:
        // No file check here: the provider looks for the side file on its worker.
        return photoThumbnails::address(photoThumbnails::allow(p.imagePath().parent_path()), p.imagePath());
    case featured:
        return p.featured();
    case deleted:
        return m_viewer.isDeleted(p);
    case selected:
        // Selection is looked up by full path, whereas deletion goes by photo name.
        return m_viewer.selectedPhotos().count(p.imagePath()) > 0;
    case debug: {
        const auto type = enumText(p.clipType());
        return QStringLiteral("FQ: %1, Centered: %2, %3")
            .arg(double(p.faceQuality()))
            .arg(p.centered() ? QStringLiteral("✓") : QStringLiteral("✘"))
            .arg(QString::fromUtf8(type.data(), qsizetype(type.size())));
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> PhotoGridModel::roleNames() const {
    // Delegates reach the values by these names, so a new role needs an entry here as well as in
    // the enum.
    return {{name, "name"},       {fileName, "fileName"}, {url, "url"},           {thumbnailUrl, "thumbnailUrl"},
            {featured, "featured"}, {deleted, "deleted"},   {selected, "selected"}, {debug, "debug"},
            {path, "path"}};
}

void PhotoGridModel::flagsChanged(Role role) {
    // With no rows there is no valid index to report. Naming the single role spares views from
    // fetching the picture addresses again.
    if (const int rows = rowCount(); rows > 0)
        emit dataChanged(index(0), index(rows - 1), {role});
}

} // namespace vlm
