/*
 * Presents the split plan as a Qt list model and hands the user's actions on to the view model.
 * The rows are wrappers shared with that view model, so an action changes a wrapper or the plan
 * and the effect comes back as a signal. A changed plan leads to rebuild, a changed flag on one
 * wrapper leads to rowChanged, and those two tell the view what to redraw. The selection state and
 * jump total are remembered only to decide when their change signals are due.
 */
#include "Velmora/Features/ImportSplitter/ImportSplitterRows.h"

#include "VLMHelpers/FilePath.h"

#include <algorithm>

namespace vlm {

ImportSplitterRows::ImportSplitterRows(std::shared_ptr<ImportSplitterVM> vm, QObject* parent)
    : QAbstractListModel(parent), m_vm(std::move(vm)) {
    connect(m_vm.get(), &ImportSplitterVM::splitPlanChanged, this, &ImportSplitterRows::rebuild);
    connect(m_vm.get(), &ImportSplitterVM::processingChanged, this, &ImportSplitterRows::processingChanged);
    // The plan was already filled by ImportSplitterVM::make, before this model could connect, so
    // waiting for the next signal would leave the list empty.
    rebuild();
}

// The view model shares the wrappers and can outlive this object. Cutting the watches here keeps a
// late flag change from reaching rowChanged after m_rows is gone.
ImportSplitterRows::~ImportSplitterRows() {
    for (const auto& c : m_watches)
        disconnect(c);
}

void ImportSplitterRows::rebuild() {
    // A move reorders the same wrappers instead of making new ones, so watches left in place would
    // report each later change twice.
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    const int before = int(m_rows.size());
    beginResetModel();
    m_rows = m_vm->splitPlan();
    endResetModel();
    for (const auto& row : m_rows) {
        const auto* w = row.get();
        m_watches.push_back(connect(w, &SplitFileWrapper::selectedChanged, this, [this, w] { rowChanged(w); }));
        m_watches.push_back(connect(w, &SplitFileWrapper::startsNewJumpChanged, this, [this, w] { rowChanged(w); }));
    }
    if (before != int(m_rows.size()))
        emit countChanged();
    // With no wrapper given, this sends no dataChanged and only brings the selection state and
    // jump total up to date with the new rows.
    rowChanged(nullptr);
}

void ImportSplitterRows::rowChanged(const SplitFileWrapper* wrapper) {
    if (wrapper) {
        const auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const auto& r) { return r.get() == wrapper; });
        if (it != m_rows.end()) {
            const auto at = index(int(it - m_rows.begin()));
            // No roles are listed, which Qt takes as all roles. That is needed because one split
            // flag feeds startsNewJump, showsSplitButton and rowKey together.
            emit dataChanged(at, at);
        }
    }
    if (const bool any = anySelected(); any != m_anySelected) {
        m_anySelected = any;
        emit anySelectedChanged();
    }
    if (const int jumps = jumpCount(); jumps != m_jumpCount) {
        m_jumpCount = jumps;
        emit jumpCountChanged();
    }
}

int ImportSplitterRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ImportSplitterRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const auto& row = *m_rows[std::size_t(index.row())];
    switch (role) {
    case IdRole:
        return row.id().toString(QUuid::WithoutBraces);
    case FileNameRole:
        return QString::fromStdString(row.file()->fileName());
    case FolderNameRole:
        return QString::fromStdString(row.file()->folderName());
    case IsVideoRole:
        return isVideoFileType(row.file()->fileName());
    case IsImageRole:
        return isImageFileType(row.file()->fileName());
    case SelectedRole:
        return row.selected();
    case StartsNewJumpRole:
        return row.startsNewJump();
    case ShowsSplitButtonRole:
        return index.row() > 0 && !row.startsNewJump();
    case RowKeyRole:
        return row.id().toString(QUuid::WithoutBraces) + (row.startsNewJump() ? "-true" : "-false");
    default:
        return {};
    }
}

QHash<int, QByteArray> ImportSplitterRows::roleNames() const {
    return {{IdRole, "rowId"},
            {FileNameRole, "fileName"},
            {FolderNameRole, "folderName"},
            {IsVideoRole, "isVideo"},
            {IsImageRole, "isImage"},
            {SelectedRole, "selected"},
            {StartsNewJumpRole, "startsNewJump"},
            {ShowsSplitButtonRole, "showsSplitButton"},
            {RowKeyRole, "rowKey"}};
}

bool ImportSplitterRows::anySelected() const {
    return std::any_of(m_rows.begin(), m_rows.end(), [](const auto& r) { return r->selected(); });
}

QString ImportSplitterRows::confirmTitle() const {
    return anySelected() ? QStringLiteral("Make Jumps") : QStringLiteral("Skip Files");
}

void ImportSplitterRows::toggle(int row, bool shiftHeld) {
    if (row >= 0 && row < int(m_rows.size()) && !processing())
        m_vm->toggleSelection(m_rows[std::size_t(row)], shiftHeld);
}

// Writes straight to the shared wrapper, so jumpGroups sees the new split at once and the watch
// set in rebuild refreshes the row and the jump total.
void ImportSplitterRows::setSplit(int row, bool startsNewJump) {
    if (row >= 0 && row < int(m_rows.size()))
        m_rows[std::size_t(row)]->setStartsNewJump(startsNewJump);
}

void ImportSplitterRows::selectAll() {
    if (processing())
        return;
    for (const auto& r : m_rows)
        r->setSelected(true);
}

void ImportSplitterRows::selectNone() {
    if (processing())
        return;
    for (const auto& r : m_rows)
        r->setSelected(false);
}

void ImportSplitterRows::reset() {
    if (!processing())
        m_vm->resetSplitPlan();
}

void ImportSplitterRows::move(int from, int to) {
    // Offsets count gaps before the move, so a row dropped in the gap before or after itself stays
    // put: for row 1 those are offsets 1 and 2, while 3 puts it behind the old row 2.
    if (processing() || from < 0 || from >= int(m_rows.size()) || from == to || from + 1 == to)
        return;
    m_vm->moveFiles({from}, std::clamp(to, 0, int(m_rows.size())));
}

void ImportSplitterRows::makeJumps() {
    if (processing())
        return;
    // The run holds the view model but not this object, so the sheet may be gone when the callback
    // comes; the QPointer is null by then.
    QPointer<ImportSplitterRows> self(this);
    m_vm->startMakingJumps([self] {
        if (self)
            emit self->dismissed();
    });
}

void ImportSplitterRows::discard() {
    if (processing())
        return;
    m_vm->finishFolder();
    emit dismissed();
}

} // namespace vlm
