// The camera status panel as its view reads it: one row per camera attached over USB, by name, with the
// state's text and colour, boldness while importing, the import progress, and the dimming of a camera that
// went away. Follows the camera list and every row's state, disconnection and progress. Main thread.
#pragma once

#include "Velmora/Features/MTPImports/MTPCamerasVM.h"

#include <QAbstractListModel>
#include <QPointer>

#include <optional>
#include <vector>

namespace vlm {

class CameraStatusModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        StateTextRole,
        ColorRole,        // "red", "blue", "orange", "green", or "" for no background
        BoldRole,         // importing
        ProgressRole,     // 0...1, or -1 without an import progress
        DisconnectedRole, // drawn at half opacity
    };

    // Follows the list's cameras; without one (previews) the rows come from setCameras.
    explicit CameraStatusModel(MTPCamerasVM* cameras, QObject* parent = nullptr);
    ~CameraStatusModel() override;

    void setCameras(std::optional<std::vector<MTPCameraRef>> cameras);
    bool shown() const { return m_cameras.has_value(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void shownChanged();

private:
    void watch();
    void rowChanged(const MTPCamera* camera);

    QPointer<MTPCamerasVM> m_list;
    std::optional<std::vector<MTPCameraRef>> m_cameras;
    std::vector<QMetaObject::Connection> m_watches;
};

} // namespace vlm
