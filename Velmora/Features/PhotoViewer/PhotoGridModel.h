// The grid's rows: the photos of the viewer's shown section, each with its name, file name, address, the
// address of its small picture, and whether it is featured, deleted and selected. A reload or a change of
// section replaces the rows in one reset; a selection or deletion change only tells the rows' flags, so the
// grid keeps its cells and their pictures. Main thread.
#pragma once

#include <QAbstractListModel>

namespace vlm {

class PhotoViewerVM;

class PhotoGridModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { name = Qt::UserRole + 1, fileName, url, thumbnailUrl, featured, deleted, selected, debug, path };

    explicit PhotoGridModel(const PhotoViewerVM& viewer, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Around a change of the shown list.
    void beginReplace() { beginResetModel(); }
    void endReplace() { endResetModel(); }
    // After the selection or the deleted set changed.
    void flagsChanged(Role role);

private:
    const PhotoViewerVM& m_viewer;
};

} // namespace vlm
