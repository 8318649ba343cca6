// The model behind the splitter of an import folder that holds several jumps: the folder's files in camera
// order with split points proposed from their QR codes, the staff's selection, order and split points, and one
// project per resulting group. A group whose project cannot be made is logged and shown in the import list's
// alert, naming its files, which stay in the import folder. A folder made into jumps meanwhile (by the
// automatic conversion, or from another sheet) makes nothing again; the alert says it was already done.
// Main thread.
#pragma once

#include "Velmora/Features/ImportConverter/ImportConverter.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/Importer/ImportFolder.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace vlm {

template <class Item>
struct SplitPlanItem {
    Item item;
    bool startsNewJump = false;
};

class SplitFileWrapper : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool startsNewJump READ startsNewJump WRITE setStartsNewJump NOTIFY startsNewJumpChanged)

public:
    SplitFileWrapper(ImportFileRef file, bool selected, bool startsNewJump);
    const QUuid& id() const { return m_id; }
    const ImportFileRef& file() const { return m_file; }
    bool selected() const { return m_selected; }
    void setSelected(bool value);
    bool startsNewJump() const { return m_startsNewJump; }
    void setStartsNewJump(bool value);

signals:
    void selectedChanged();
    void startsNewJumpChanged();

private:
    const QUuid m_id;
    const ImportFileRef m_file;
    bool m_selected;
    bool m_startsNewJump;
};

using SplitFileWrapperRef = std::shared_ptr<SplitFileWrapper>;

class ImportSplitterVM : public QObject, public std::enable_shared_from_this<ImportSplitterVM> {
    Q_OBJECT
    Q_PROPERTY(bool processing READ processing NOTIFY processingChanged)
    Q_PROPERTY(bool isOldImport READ isOldImport CONSTANT)

public:
    static std::shared_ptr<ImportSplitterVM> make(ImportFolderRef folder, std::shared_ptr<ImportConverter> converter);

    const ImportFolderRef& folder() const { return m_folder; }
    const std::vector<SplitFileWrapperRef>& splitPlan() const { return m_splitPlan; }
    void setSplitPlan(std::vector<SplitFileWrapperRef> plan);
    const SplitFileWrapperRef& lastSelectedWrapper() const { return m_lastSelectedWrapper; }
    bool processing() const { return m_processing; }
    bool isOldImport() const;
    std::vector<std::vector<ImportFileRef>> jumpGroups() const;
    // The groups whose project could not be made in the last run, by their files.
    const std::vector<std::vector<std::string>>& failedGroups() const { return m_failedGroups; }

    void resetSplitPlan();
    // A click on a row; `shiftHeld` is the keyboard's Shift state at the click, which the view reads.
    void toggleSelection(const SplitFileWrapperRef& wrapper, bool shiftHeld);
    // A list move: the rows at the offsets go before the destination offset (an offset before the move).
    void moveFiles(const std::set<int>& fromOffsets, int toOffset);
    void startMakingJumps(std::function<void()> dismiss);
    QCoro::Task<void> makeJumps();
    // Out of the import list, files-allocated marker written (a failure to write it is ignored).
    void finishFolder();

    // QR files propose split points; a first jump whose QR card was filmed at its end keeps it.
    static std::vector<SplitPlanItem<ImportFileRef>> autoSplitPlan(const std::vector<ImportFileRef>& files);
    // The files in recording order (sortedByFileName).
    static std::vector<ImportFileRef> cameraOrder(std::vector<ImportFileRef> files);

signals:
    void splitPlanChanged();
    void lastSelectedWrapperChanged();
    void processingChanged();

private:
    ImportSplitterVM(ImportFolderRef folder, std::shared_ptr<ImportConverter> converter);
    void setLastSelectedWrapper(SplitFileWrapperRef wrapper);
    void setProcessing(bool value);
    // The folder was claimed by another way of making its jumps: the log and the import list's alert say so.
    void tellAlreadyMade();

    const ImportFolderRef m_folder;
    const std::shared_ptr<ImportConverter> m_importConverter;
    std::vector<SplitFileWrapperRef> m_splitPlan;
    SplitFileWrapperRef m_lastSelectedWrapper;
    bool m_processing = false;
    std::vector<std::vector<std::string>> m_failedGroups;
};

} // namespace vlm
