/*
 * Proposes how an import folder divides into jumps, lets the proposal be edited, and makes one
 * project per resulting group. Files are sorted, given split points from their QR state and
 * wrapped as selected rows; jumpGroups later reads the rows' current order, selection and split
 * flags. A run goes from startMakingJumps through makeJumps, which claims the folder from the
 * converter before making anything, and ends in finishFolder unless the claim fails. Instances
 * come from make, because the asynchronous steps keep the object alive through shared_from_this.
 */
#include "Velmora/Features/ImportSplitter/ImportSplitterVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Models/Clip/CameraFileOrder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vlm {

namespace {

bool hasQR(const ImportFileRef& f) {
    return f->qrState().kind == ImportFile::QrState::Kind::qr;
}

std::string groupNames(const std::vector<ImportFileRef>& group) {
    std::string text;
    for (const auto& f : group)
        text += (text.empty() ? "" : ",") + f->fileName();
    return text;
}

} // namespace

SplitFileWrapper::SplitFileWrapper(ImportFileRef file, bool selected, bool startsNewJump)
    : m_id(QUuid::createUuid()), m_file(std::move(file)), m_selected(selected), m_startsNewJump(startsNewJump) {}

void SplitFileWrapper::setSelected(bool value) {
    if (m_selected == value)
        return;
    m_selected = value;
    emit selectedChanged();
}

void SplitFileWrapper::setStartsNewJump(bool value) {
    if (m_startsNewJump == value)
        return;
    m_startsNewJump = value;
    emit startsNewJumpChanged();
}

std::shared_ptr<ImportSplitterVM> ImportSplitterVM::make(ImportFolderRef folder,
                                                         std::shared_ptr<ImportConverter> converter) {
    // The constructor is private, so std::make_shared cannot reach it. The object must be owned by
    // a shared_ptr before moveFiles or startMakingJumps runs, or shared_from_this throws.
    std::shared_ptr<ImportSplitterVM> vm(new ImportSplitterVM(std::move(folder), std::move(converter)));
    vm->resetSplitPlan();
    return vm;
}

ImportSplitterVM::ImportSplitterVM(ImportFolderRef folder, std::shared_ptr<ImportConverter> converter)
    : m_folder(std::move(folder)), m_importConverter(std::move(converter)) {}

// Plans are compared by row id and order, so a move that changes nothing stays silent. A reset
// makes wrappers with fresh ids and therefore signals even when the files are the same.
void ImportSplitterVM::setSplitPlan(std::vector<SplitFileWrapperRef> plan) {
    const bool same = plan.size() == m_splitPlan.size() &&
                      std::equal(plan.begin(), plan.end(), m_splitPlan.begin(),
                                 [](const auto& a, const auto& b) { return a->id() == b->id(); });
    m_splitPlan = std::move(plan);
    if (!same)
        emit splitPlanChanged();
}

void ImportSplitterVM::setLastSelectedWrapper(SplitFileWrapperRef wrapper) {
    const bool same = (!wrapper && !m_lastSelectedWrapper) ||
                      (wrapper && m_lastSelectedWrapper && wrapper->id() == m_lastSelectedWrapper->id());
    m_lastSelectedWrapper = std::move(wrapper);
    if (!same)
        emit lastSelectedWrapperChanged();
}

void ImportSplitterVM::setProcessing(bool value) {
    if (m_processing == value)
        return;
    m_processing = value;
    emit processingChanged();
}

bool ImportSplitterVM::isOldImport() const {
    const auto date = m_folder->importDate();
    // A folder without a date does not count as old, and neither does one exactly 86400 seconds
    // old, since the comparison is strict.
    return date && *date < Dependencies::get<ClockKey>()->now() - std::chrono::seconds(86400);
}

std::vector<ImportFileRef> ImportSplitterVM::cameraOrder(std::vector<ImportFileRef> files) {
    return sortedByFileName(files);
}

// Every file with a QR code begins as a split point, and the passes below take back those that do
// not open a jump. In a run of neighbouring QR files only one split remains, and a run at the very
// start of the list gets none.
std::vector<SplitPlanItem<ImportFileRef>> ImportSplitterVM::autoSplitPlan(const std::vector<ImportFileRef>& f) {
    const std::size_t n = f.size();
    std::vector<SplitPlanItem<ImportFileRef>> items;
    for (const auto& file : f)
        items.push_back({file, hasQR(file)});
    std::size_t leading = 0;
    while (leading < n && hasQR(f[leading]))
        items[leading++].startsNewJump = false;
    // Tells whether the QR file at i ends the jump begun at g instead of opening the next. The
    // following file must carry a different code, and no file from g up to i may have one. Later
    // jumps begin with a QR file themselves, so this can hold only for the first jump.
    const auto closesCurrentJump = [&](std::size_t i, std::size_t g) {
        if (i + 1 >= n || !hasQR(f[i + 1]))
            return false;
        if (f[i]->qrState().text == f[i + 1]->qrState().text)
            return false;
        for (std::size_t k = g; k < i; ++k)
            if (hasQR(f[k]))
                return false;
        // At least three files must come before the card. With plain files at 0 to 2 and differing
        // codes at 3 and 4, 3 - 0 > 2 holds and the split falls at 4; with only two plain files
        // before the cards, it falls at the first card.
        return i - g > 2;
    };
    std::size_t g = 0;
    std::size_t i = leading;
    while (i < n) {
        if (!items[i].startsNewJump) {
            ++i;
            continue;
        }
        std::size_t j;
        if (closesCurrentJump(i, g)) {
            // Only the closing card loses its flag. The file at i + 1 keeps the one it got from
            // its own QR code and so opens the next jump, which is why the clearing below starts
            // at i + 2.
            items[i].startsNewJump = false;
            g = i + 1;
            j = i + 2;
        } else {
            g = i;
            j = i + 1;
        }
        // Further QR files directly after the split belong to the same jump, so codes at 5, 6 and
        // 7 leave a split at 5 alone.
        while (j < n && hasQR(f[j]))
            items[j++].startsNewJump = false;
        i = j;
    }
    return items;
}

void ImportSplitterVM::resetSplitPlan() {
    std::vector<SplitFileWrapperRef> plan;
    for (const auto& item : autoSplitPlan(cameraOrder(m_folder->files())))
        plan.push_back(std::make_shared<SplitFileWrapper>(item.item, true, item.startsNewJump));
    setSplitPlan(std::move(plan));
}

std::vector<std::vector<ImportFileRef>> ImportSplitterVM::jumpGroups() const {
    std::vector<std::vector<ImportFileRef>> groups;
    std::vector<ImportFileRef> current;
    for (const auto& row : m_splitPlan) {
        if (!row->selected())
            continue;
        // A split flag on the first selected row closes nothing, so no empty group is made.
        // Without selected rows the result is empty.
        if (row->startsNewJump() && !current.empty())
            groups.push_back(std::exchange(current, {}));
        current.push_back(row->file());
    }
    if (!current.empty())
        groups.push_back(std::move(current));
    return groups;
}

// A plain click that selects a row makes it the anchor for a later Shift click. Deselecting clears
// the anchor, with or without Shift.
void ImportSplitterVM::toggleSelection(const SplitFileWrapperRef& w, bool shiftHeld) {
    if (w->selected()) {
        w->setSelected(false);
        setLastSelectedWrapper(nullptr);
        return;
    }
    if (m_lastSelectedWrapper && shiftHeld) {
        const auto position = [&](const SplitFileWrapperRef& x) {
            return std::find_if(m_splitPlan.begin(), m_splitPlan.end(),
                                [&](const SplitFileWrapperRef& r) { return r->id() == x->id(); });
        };
        // Both ends are looked up in the present order, so the range follows rows that have been
        // moved. It may run in either direction, includes both ends and leaves the anchor where it
        // was for the next Shift click.
        const auto a = position(m_lastSelectedWrapper);
        const auto b = position(w);
        if (a == m_splitPlan.end() || b == m_splitPlan.end()) {
            std::printf("One or both elements not found in the array.\n");
            std::fflush(stdout);
            return;
        }
        for (auto it = std::min(a, b); it <= std::max(a, b); ++it)
            (*it)->setSelected(true);
        return;
    }
    w->setSelected(true);
    setLastSelectedWrapper(w);
}

void ImportSplitterVM::moveFiles(const std::set<int>& fromOffsets, int toOffset) {
    // The values are passed as parameters because a coroutine copies those into its frame, whereas
    // captures would die with the temporary lambda. Nothing is awaited here, so the move is
    // complete when moveFiles returns.
    [](std::shared_ptr<ImportSplitterVM> self, std::set<int> from, int to) -> QCoro::Task<void> {
        std::vector<SplitFileWrapperRef> moved;
        std::vector<SplitFileWrapperRef> rest;
        int before = 0;
        for (int i = 0; i < int(self->m_splitPlan.size()); ++i) {
            if (from.contains(i)) {
                moved.push_back(self->m_splitPlan[std::size_t(i)]);
                before += i < to ? 1 : 0;
            } else {
                rest.push_back(self->m_splitPlan[std::size_t(i)]);
            }
        }
        // Taking out rows that stood before the destination shifts it down. Moving offset 0 to 3
        // in A B C D leaves B C D, and 3 - 1 = 2 gives B C A D.
        const int at = std::clamp(to - before, 0, int(rest.size()));
        rest.insert(rest.begin() + at, moved.begin(), moved.end());
        self->setSplitPlan(std::move(rest));
        co_return;
    }(shared_from_this(), fromOffsets, toOffset);
}

void ImportSplitterVM::startMakingJumps(std::function<void()> dismiss) {
    setProcessing(true);
    [](std::shared_ptr<ImportSplitterVM> self, std::function<void()> dismiss) -> QCoro::Task<void> {
        auto making = self->makeJumps();
        co_await std::move(making);
        // Cleared before the callback, so whoever closes the sheet already sees the run as ended.
        // The callback also follows a run that lost its claim or had failed groups.
        self->setProcessing(false);
        if (dismiss)
            dismiss();
    }(shared_from_this(), std::move(dismiss));
}

QCoro::Task<void> ImportSplitterVM::makeJumps() {
    auto self = shared_from_this();
    m_failedGroups.clear();
    if (!m_importConverter->claim(*m_folder, ImportConverter::Origin::split)) {
        // Made into jumps while the sheet was open (by itself, or from another sheet): nothing is made again,
        // and the folder is left to the way that holds it.
        tellAlreadyMade();
        co_return;
    }
    // The groups are copied once, before the first wait, so changes to the plan during the run do
    // not affect it. With nothing selected the loop is skipped and the folder is simply finished.
    const auto groups = jumpGroups();
    for (const auto& group : groups) {
        bool failed = false;
        try {
            auto making = m_importConverter->makeProjectFrom(group, std::nullopt, ImportConverter::Origin::split);
            co_await std::move(making);
        } catch (...) {
            // A failure is noted for its own group only, and the remaining groups are still tried.
            failed = true;
        }
        if (failed) {
            VLM_LOGE("Failed to make project from " + groupNames(group));
            std::vector<std::string> names;
            for (const auto& f : group)
                names.push_back(f->fileName());
            m_failedGroups.push_back(std::move(names));
        }
    }
    if (!m_failedGroups.empty()) {
        // The folder is finished all the same (the made jumps must not be made twice); say which files wait in it.
        if (auto* list = m_importConverter->importListVM()) {
            // Files are joined by commas and groups by semicolons: failed groups A, B and C, D
            // read "A, B; C, D".
            std::string message;
            for (const auto& names : m_failedGroups) {
                std::string joined;
                for (const auto& n : names)
                    joined += (joined.empty() ? "" : ", ") + n;
                message += (message.empty() ? "" : "; ") + joined;
            }
            list->setErrorMessage(AlertMessage{
                QStringLiteral("Some jumps could not be made"),
                QString::fromStdString("No project was made from " + message + ". The files stay in the import " +
                                       m_folder->folderName() + "; add them from earlier imports."),
                QStringLiteral("OK"), std::nullopt, nullptr});
        }
    }
    finishFolder();
}

void ImportSplitterVM::tellAlreadyMade() {
    const auto holder = m_importConverter->claimant(*m_folder);
    VLM_LOGI("Folder " + m_folder->folderName() + " was already made into jumps (" +
             ImportConverter::originName(holder.value_or(ImportConverter::Origin::split)) +
             "); the split makes none");
    auto* list = m_importConverter->importListVM();
    if (!list)
        return;
    // An empty holder compares unequal to cardImport, so an unknown claimant gets the general
    // wording.
    const std::string how = holder == ImportConverter::Origin::cardImport
                                ? "Velmora made the clips of " + m_folder->folderName() +
                                      " into a jump by itself while the splitter was open."
                                : "The clips of " + m_folder->folderName() + " were already split into jumps.";
    list->setErrorMessage(AlertMessage{QStringLiteral("Already Made into Jumps"),
                                       QString::fromStdString(how + " No jump was made again."), QStringLiteral("OK"),
                                       std::nullopt, nullptr});
}

void ImportSplitterVM::finishFolder() {
    // Discarded too: the automatic conversion, still deciding, makes nothing of it.
    m_importConverter->claim(*m_folder, ImportConverter::Origin::split);
    if (auto* list = m_importConverter->importListVM())
        list->remove(m_folder);
    // The marker comes last, so a failed write still leaves the folder claimed and out of the
    // list.
    try {
        m_folder->writeMarker(true);
    } catch (const std::exception&) {
    }
}

} // namespace vlm
