/*
 * Shows the drive list's controllers as rows for a view. A change of the list resets the whole
 * model and rebuilds the signal connections, while a change inside one controller reports only its
 * own row. The stored vector gives the row order and keeps the controllers alive, so a row number
 * holds only until the next reset. An absent vector means the panel is hidden.
 */
#include "Velmora/Features/Drives/DriveStatusModel.h"

#include "TYHelpers/ShownText.h"

#include <algorithm>

namespace vlm {

DriveStatusModel::DriveStatusModel(DrivesVM* drives, QObject* parent) : QAbstractListModel(parent), m_drives(drives) {
    if (m_drives) {
        // drivesChanged comes before the same scan has updated its controllers, so that call can
        // still read the old rows; driveVMsChanged then brings the new ones.
        const auto follow = [this] {
            if (m_drives)
                setDriveVMs(m_drives->driveVMsForStatus());
        };
        connect(m_drives.data(), &DrivesVM::driveVMsChanged, this, follow);
        connect(m_drives.data(), &DrivesVM::drivesChanged, this, follow);
        // The signals report only later changes, so the present list is fetched once here.
        follow();
    }
}

DriveStatusModel::~DriveStatusModel() {
    for (const auto& c : m_watches)
        disconnect(c);
}

void DriveStatusModel::setDriveVMs(std::optional<std::vector<DriveVMRef>> vms) {
    const bool wasShown = shown();
    const int before = rowCount();
    beginResetModel();
    m_vms = std::move(vms);
    endResetModel();
    watch();
    // count shares this signal with shown, so going from 2 to 3 rows must emit it as well;
    // swapping 2 controllers for 2 others needs only the reset.
    if (wasShown != shown() || before != rowCount())
        emit shownChanged();
}

void DriveStatusModel::watch() {
    // Old connections go first, otherwise every further call would report the same change once
    // more.
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    if (!m_vms)
        return;
    for (const auto& vm : *m_vms) {
        // A bare pointer is enough for the lambdas: m_vms owns the controller, and rowChanged only
        // compares the address.
        const auto* raw = vm.get();
        m_watches.push_back(connect(raw, &DriveVM::stateChanged, this, [this, raw] { rowChanged(raw); }));
        m_watches.push_back(connect(raw, &DriveVM::importProgressChanged, this, [this, raw] {
            // A new progress node: follow it too.
            watch();
            rowChanged(raw);
        }));
        if (const auto& progress = vm->importProgress())
            m_watches.push_back(connect(progress.get(), &TYProgress::progressChanged, this, [this, raw] { rowChanged(raw); }));
    }
}

void DriveStatusModel::rowChanged(const DriveVM* vm) {
    if (!m_vms)
        return;
    const auto it = std::find_if(m_vms->begin(), m_vms->end(), [&](const DriveVMRef& r) { return r.get() == vm; });
    if (it != m_vms->end()) {
        const auto at = index(int(it - m_vms->begin()));
        emit dataChanged(at, at);
    }
}

const DriveVMRef* DriveStatusModel::at(int row) const {
    // The result points into m_vms and is valid until the next setDriveVMs. An invalid index has
    // row -1 and so gives null.
    return m_vms && row >= 0 && row < int(m_vms->size()) ? &(*m_vms)[std::size_t(row)] : nullptr;
}

int DriveStatusModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_vms ? 0 : int(m_vms->size());
}

QVariant DriveStatusModel::data(const QModelIndex& index, int role) const {
    const auto* ref = at(index.row());
    if (!index.isValid() || !ref)
        return {};
    const auto& vm = **ref;
    using Case = DriveVM::State::Case;
    const auto c = vm.state().c;
    switch (role) {
    case NameRole:
        return QString::fromStdString(text::shownText(vm.drive()->name(), "Drive name"));
    case StateTextRole:
        return QString::fromStdString(vm.state().text());
    case ColorRole:
        return QString::fromStdString(vm.state().color().value_or(""));
    case BoldRole:
        return c == Case::importing;
    case ProgressRole:
        return vm.importProgress() ? double(vm.importProgress()->progress()) : -1.0;
    case MarkImportedRole:
        return c == Case::autoImportTemporarilyDisabled || c == Case::tooManyFiles;
    case DismissRole:
        return c == Case::error;
    case ReadOnlyRole:
        return vm.drive()->readOnly();
    default:
        return {};
    }
}

QHash<int, QByteArray> DriveStatusModel::roleNames() const {
    return {{NameRole, "name"},           {StateTextRole, "stateText"},   {ColorRole, "stateColor"},
            {BoldRole, "bold"},           {ProgressRole, "progress"},     {MarkImportedRole, "offersMarkImported"},
            {DismissRole, "offersDismiss"}, {ReadOnlyRole, "readOnly"}};
}

void DriveStatusModel::dismissError(int row) {
    if (const auto* ref = at(row))
        (*ref)->dismissError();
}

void DriveStatusModel::markAsImported(int row) {
    if (const auto* ref = at(row)) {
        // Left to run; the row follows the state it sets.
        [](DriveVMRef vm) -> QCoro::Task<void> {
            // vm is the coroutine's own share of the controller, so a model reset in the meantime
            // cannot destroy it.
            auto marking = vm->markAsImported();
            co_await std::move(marking);
        }(*ref);
    }
}

} // namespace vlm
