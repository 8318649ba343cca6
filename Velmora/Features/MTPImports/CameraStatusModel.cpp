/*
 * Presents the camera list as a flat Qt list model. A change of the list resets the whole model
 * and rebuilds the per-camera connections, while a signal from one camera refreshes only its own
 * row. The connections in m_watches must match m_cameras, so watch() runs after each replacement.
 */
#include "Velmora/Features/MTPImports/CameraStatusModel.h"

#include "TYHelpers/ShownText.h"

#include <algorithm>

namespace vlm {

CameraStatusModel::CameraStatusModel(MTPCamerasVM* cameras, QObject* parent)
    : QAbstractListModel(parent), m_list(cameras) {
    if (m_list) {
        connect(m_list.data(), &MTPCamerasVM::mtpCamerasChanged, this, [this] {
            if (m_list)
                setCameras(m_list->sortedCameras());
        });
        setCameras(m_list->sortedCameras());
    }
}

// Cuts the row connections before the members are destroyed, so no camera signal can reach
// rowChanged on a half-destroyed model.
CameraStatusModel::~CameraStatusModel() {
    for (const auto& c : m_watches)
        disconnect(c);
}

// An absent list and an empty one differ: nullopt hides the panel, while an empty vector shows it
// with no rows. The old visibility has to be read before the list is replaced.
void CameraStatusModel::setCameras(std::optional<std::vector<MTPCameraRef>> cameras) {
    const bool wasShown = shown();
    beginResetModel();
    m_cameras = std::move(cameras);
    endResetModel();
    watch();
    if (wasShown != shown())
        emit shownChanged();
}

// Can be called repeatedly: it drops the old connections first, so a signal never refreshes a row
// twice.
void CameraStatusModel::watch() {
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    if (!m_cameras)
        return;
    for (const auto& camera : *m_cameras) {
        const auto* raw = camera.get();
        const auto changed = [this, raw] { rowChanged(raw); };
        m_watches.push_back(connect(raw, &MTPCamera::stateChanged, this, changed));
        m_watches.push_back(connect(raw, &MTPCamera::disconnectedAtChanged, this, changed));
        m_watches.push_back(connect(raw, &MTPCamera::importProgressChanged, this, [this, raw] {
            // A new progress node: follow it too.
            watch();
            rowChanged(raw);
        }));
        // A camera has no progress node outside an import; importProgressChanged brings us back
        // here when one appears or goes.
        if (const auto& progress = camera->importProgress())
            m_watches.push_back(connect(progress.get(), &TYProgress::progressChanged, this, changed));
    }
}

void CameraStatusModel::rowChanged(const MTPCamera* camera) {
    if (!m_cameras)
        return;
    // The row is looked up at each signal rather than captured, because positions change with the
    // list. A camera no longer listed is ignored.
    const auto it = std::find_if(m_cameras->begin(), m_cameras->end(), [&](const auto& c) { return c.get() == camera; });
    if (it != m_cameras->end()) {
        const auto at = index(int(it - m_cameras->begin()));
        emit dataChanged(at, at);
    }
}

int CameraStatusModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a child of a row, and rows have no children.
    return parent.isValid() || !m_cameras ? 0 : int(m_cameras->size());
}

QVariant CameraStatusModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !m_cameras || index.row() >= int(m_cameras->size()))
        return {};
    const auto& camera = *(*m_cameras)[std::size_t(index.row())];
    switch (role) {
    case NameRole:
        return QString::fromStdString(text::shownText(camera.camera()->name(), "Camera name"));
    case StateTextRole:
        return QString::fromStdString(camera.state().displayText());
    case ColorRole:
        return QString::fromStdString(camera.state().displayColor());
    case BoldRole:
        return camera.state().kind == MTPCamera::State::Kind::importing;
    case ProgressRole:
        return camera.importProgress() ? double(camera.importProgress()->progress()) : -1.0;
    case DisconnectedRole:
        return camera.isDisconnected();
    default:
        return {};
    }
}

QHash<int, QByteArray> CameraStatusModel::roleNames() const {
    return {{NameRole, "name"}, {StateTextRole, "stateText"}, {ColorRole, "stateColor"},
            {BoldRole, "bold"}, {ProgressRole, "progress"},    {DisconnectedRole, "disconnected"}};
}

} // namespace vlm
