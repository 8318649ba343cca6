// The splitter sheet's list: one row per plan entry with the file, its selection, its split point and whether
// the row offers the split button, and the sheet's actions (select, split, move, make the jumps, discard).
// Follows the plan and every row's flags; says "dismissed" once the sheet should close. Main thread.
#pragma once

#include "Velmora/Features/ImportSplitter/ImportSplitterVM.h"

#include <QAbstractListModel>
#include <QPointer>

#include <memory>
#include <vector>

namespace vlm {

class ImportSplitterRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool processing READ processing NOTIFY processingChanged)
    Q_PROPERTY(bool isOldImport READ isOldImport CONSTANT)
    Q_PROPERTY(bool anySelected READ anySelected NOTIFY anySelectedChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY anySelectedChanged)
    Q_PROPERTY(int jumpCount READ jumpCount NOTIFY jumpCountChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        FileNameRole,
        FolderNameRole,
        IsVideoRole,
        IsImageRole,
        SelectedRole,
        StartsNewJumpRole,
        ShowsSplitButtonRole, // neither the first row nor one that already begins a jump
        RowKeyRole,           // the id, "-", and the split flag: a row changes identity with its split point
    };

    explicit ImportSplitterRows(std::shared_ptr<ImportSplitterVM> vm, QObject* parent = nullptr);
    ~ImportSplitterRows() override;

    const std::shared_ptr<ImportSplitterVM>& vm() const { return m_vm; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    bool processing() const { return m_vm->processing(); }
    bool isOldImport() const { return m_vm->isOldImport(); }
    bool anySelected() const;
    // "Make Jumps" with a selection, "Skip Files" without.
    QString confirmTitle() const;
    int jumpCount() const { return int(m_vm->jumpGroups().size()); }

    // A click on the row's file or selection button.
    Q_INVOKABLE void toggle(int row, bool shiftHeld);
    // The split button above a row, and the marker's close button.
    Q_INVOKABLE void setSplit(int row, bool startsNewJump);
    // All and None leave the range anchor where it is.
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void selectNone();
    Q_INVOKABLE void reset();
    // A drag of one row to before the destination offset (an offset before the move).
    Q_INVOKABLE void move(int from, int to);
    // Make Jumps (or Skip Files): "dismissed" once the jumps are made; ignored while processing.
    Q_INVOKABLE void makeJumps();
    // Discard: the folder is finished without a project and the files stay on disk.
    Q_INVOKABLE void discard();

signals:
    void countChanged();
    void processingChanged();
    void anySelectedChanged();
    void jumpCountChanged();
    void dismissed();

private:
    void rebuild();
    void rowChanged(const SplitFileWrapper* wrapper);

    std::shared_ptr<ImportSplitterVM> m_vm;
    std::vector<SplitFileWrapperRef> m_rows;
    std::vector<QMetaObject::Connection> m_watches;
    bool m_anySelected = false;
    int m_jumpCount = 0;
};

} // namespace vlm
