/*
 * Runs one card through its import as a chain of coroutines and publishes each step as a state.
 * checkForPossibleImport either settles on a state at once or starts doImport, which copies,
 * records the card's files, hands over to the clean-up and finally ejects. Card file work is
 * queued on the drive's file operator, while state changes happen after each await, back in the
 * coroutine. The clean-up runs only from the imported state, and a failure before or during it
 * ends as an error state instead of stopping the eject.
 */
#include "Velmora/Features/Drives/DriveVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/FileManager.h"
#include "TYHelpers/LogFatalError.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "Velmora/Models/Importer/Importer.h"
#include "Velmora/Models/Importer/MainHardDrive.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <fstream>

namespace vlm {

namespace fs = std::filesystem;

namespace {

// The separator goes only between items: a and b with a comma give "a,b", and an empty list gives
// an empty string.
std::string joined(const std::vector<fs::path>& paths, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i)
        text += (i ? separator : "") + paths[i].string();
    return text;
}

std::chrono::system_clock::time_point now() {
    return Dependencies::get<ClockKey>()->now();
}

// Gives the text shown to the user. Handlers are tried in order, so the specific types must stay
// above std::exception, which would otherwise catch DriveVM::Fail and lose the descriptions the
// other types offer.
std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Importer::Fail& e) {
        return e.description();
    } catch (const DriveVM::Fail& e) {
        return e.what();
    } catch (const DriveFileOperator::Fail& e) {
        return e.description().value_or(e.what());
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

std::string printedError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Whether the copy's MD5 was recorded in its import folder's checksum list when it was copied.
bool copyHasRecordedChecksum(const fs::path& copy) {
    // Only the file name is looked up; no checksum is computed or compared here. A list that
    // cannot be opened yields no lines, so the answer is false and the caller refuses to clean the
    // card.
    std::ifstream in(copy.parent_path() / ImportFolder::checksumsName, std::ios::binary);
    std::string line;
    const std::string name = copy.filename().string();
    while (std::getline(in, line))
        if (const auto entry = importpaths::parseChecksumLine(line); entry && entry->first == name)
            return true;
    return false;
}

} // namespace

std::string DriveVM::State::text() const {
    switch (c) {
    case Case::error:
        return "Error: " + message;
    case Case::ready:
        return "Ready";
    case Case::autoImportTemporarilyDisabled:
        return "Auto import is disabled";
    case Case::importing:
        return "Importing : DO NOT REMOVE!";
    case Case::imported:
        return "Imported (and ejected!)";
    case Case::previouslyImported:
        return "Files already imported";
    case Case::deleted:
        return "Imported & Wiped";
    case Case::trimmed:
        return "Imported & Trimmed";
    case Case::tooManyFiles:
        return "Too many files. 'Import' manually to select the files you want";
    case Case::errorDismissed:
        return "Please eject and re-insert";
    }
    return {};
}

// States without a colour, such as ready or previouslyImported, give nullopt, which the Qt-facing
// readers turn into an empty string.
std::optional<std::string> DriveVM::State::color() const {
    switch (c) {
    case Case::error:
    case Case::tooManyFiles:
        return "red";
    case Case::autoImportTemporarilyDisabled:
        return "blue";
    case Case::importing:
        return "orange";
    case Case::imported:
    case Case::deleted:
    case Case::trimmed:
        return "green";
    default:
        return std::nullopt;
    }
}

std::string DriveVM::State::description() const {
    // Indexed by the enum's value, so the order must match State::Case exactly: importing is 3 and
    // names[3] is "importing". A case added in the middle of the enum needs its name at the same
    // place.
    static const char* names[] = {"error",    "ready",              "autoImportTemporarilyDisabled",
                                  "importing", "imported",          "previouslyImported",
                                  "deleted",  "trimmed",            "tooManyFiles",
                                  "errorDismissed"};
    std::string text = names[int(c)];
    // The moment is cut to whole seconds because %S would otherwise print the clock's fraction
    // too.
    if (c == Case::error)
        text += fmt::format("(message: \"{}\", date: {:%Y-%m-%d %H:%M:%S} +0000)", message,
                            std::chrono::time_point_cast<std::chrono::seconds>(moment));
    return text;
}

DriveVM::Fail::Fail(Case c) : m_case(c) {
    switch (c) {
    case Case::unableToVerifyImport:
        m_text = "Unable to verify import. Not deleting DCIM";
        break;
    case Case::insufficientSpaceForImports:
        m_text = "Insufficent space on this computer. Please check that your backup drive has space to offload projects.";
        break;
    case Case::driveInvalidated:
        m_text = "Drive connection invalidated";
        break;
    }
}

DriveVM::DriveVM(DriveRef drive, ImportListVM* importListVM) : m_drive(std::move(drive)), m_importListVM(importListVM) {}

DriveVM::~DriveVM() = default;

void DriveVM::setState(State state) {
    // The comparison covers message and moment as well as the case, so the same error raised again
    // at a later time still emits, while setting importing twice emits once.
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void DriveVM::setImportProgress(std::shared_ptr<TYProgress> progress) {
    if (m_importProgress == progress)
        return;
    m_importProgress = std::move(progress);
    emit importProgressChanged();
}

void DriveVM::setImportRunning(bool running) {
    if (m_importRunning == running)
        return;
    m_importRunning = running;
    emit importRunningChanged();
}

void DriveVM::fail(const std::string& message) {
    // The time comes from the injected clock, so a replaced clock also decides the moment stored
    // with the error.
    setState(State::error(message, now()));
}

// Works through the reasons not to import, in order, and the first that applies wins. The
// auto-import switch is tested first, so while it is off even an ignored drive gets that state. An
// ignored or backup drive otherwise keeps the state it had.
void DriveVM::checkForPossibleImport() {
    if (m_importListVM && m_importListVM->autoImportTemporarilyDisabled()) {
        setState(State::of(State::Case::autoImportTemporarilyDisabled));
        return;
    }
    // Ignored and backup drives keep their files: nothing of theirs is imported, trimmed or wiped.
    if (m_drive->isIgnored() || m_drive->backupMode() != BackupDriveMode::notABackup) {
        VLM_LOGI("CheckImport " + volumeKey() + " for " + m_drive->uuidText() + " skipped: " +
                 (m_drive->isIgnored() ? "ignored drive" : "backup drive"));
        return;
    }
    VLM_LOGI("CheckImport " + volumeKey() + " for " + m_drive->uuidText());
    const auto paths = m_drive->importablePaths();
    // An empty list means two things: on a card with an import history everything is already done,
    // while a card without one falls through to the "No mp4 files found" error below.
    if (m_drive->hasImportedBefore() && paths.empty()) {
        setState(State::of(State::Case::previouslyImported));
        return;
    }
    try {
        // Whatever this throws is shown as too many files, and nothing has been copied by then.
        Importer::checkLimits(paths);
    } catch (const std::exception&) {
        setState(State::of(State::Case::tooManyFiles));
        return;
    }
    if (!paths.empty()) {
        // Set before the coroutine starts; doImport sets it again for callers that come to it
        // directly, and the repeated value emits nothing.
        setImportRunning(true);
        [](std::shared_ptr<DriveVM> self, std::vector<fs::path> paths) -> QCoro::Task<void> {
            // self is a parameter, not a capture, because the temporary lambda is gone at the
            // first suspension while parameters live in the coroutine frame.
            auto importing = self->doImport(std::move(paths));
            co_await std::move(importing);
        }(shared_from_this(), paths);
        return;
    }
    VLM_LOGW("No mp4 files found on " + volumeKey() + " for " + m_drive->uuidText());
    fail("No mp4 files found");
}

QCoro::Task<void> DriveVM::doImport(std::vector<fs::path> importablePaths) {
    // Keeps the controller alive across every await, even if the drive list drops its entry
    // meanwhile. shared_from_this needs a shared_ptr owner, so this cannot run on a controller
    // built on the stack.
    auto self = shared_from_this();
    setImportRunning(true);
    VLM_LOGI("DoImport " + volumeKey() + " for " + m_drive->uuidText() + ", paths: " + joined(importablePaths, ","));
    setState(State::of(State::Case::importing));
    // C++ does not allow co_await inside a catch handler, so the exception is stored and dealt
    // with after the block, where the eject can be awaited.
    std::exception_ptr error;
    try {
        // Free space that cannot be determined does not block the import, and exactly the minimum
        // is enough; only a known smaller value fails.
        const auto free = MainHardDrive::diskFreeSpace();
        if (free && *free < MainHardDrive::minimumFreeBytesForImport)
            throw Fail(Fail::Case::insufficientSpaceForImports);
        auto progress = TYProgress::make(0, 0);
        Importer importer(progress, importablePaths, m_importListVM);
        // Published before the copying starts, so that a view can follow the progress from its
        // beginning.
        setImportProgress(progress);
        auto copying = importer.doImport();
        const auto sourceDestinations = co_await std::move(copying);

        // Taken before the job is queued, so the job works on its own copy and does not touch the
        // drive object from the queue.
        const auto cardFiles = m_drive->availableFiles();
        auto op = m_drive->fileOperatorRef();
        std::exception_ptr saveError;
        // Read and write the list in one turn of the drive's queue.
        auto recording = op->run([op, cardFiles] {
            // The card's files are appended to the earlier record: 10 recorded and 3 on the card
            // save 13 entries. The full list is returned because trimming needs it.
            auto all = op->loadImportedFiles();
            all.insert(all.end(), cardFiles.begin(), cardFiles.end());
            op->saveImportedFiles(all);
            return all;
        });
        std::vector<ImportableCardFile> allImported;
        try {
            allImported = co_await std::move(recording);
        } catch (...) {
            saveError = std::current_exception();
        }
        // Done whether or not the save worked, which is why the save error is held back and
        // rethrown only afterwards.
        m_drive->setAvailableFiles({});
        if (saveError)
            std::rethrow_exception(saveError);
        // Must come before the clean-up, which insists on this state and replaces it with deleted
        // or trimmed when it has removed something.
        setState(State::of(State::Case::imported));
        auto cleaning = deleteAsAppropriate(importablePaths, sourceDestinations, allImported);
        co_await std::move(cleaning);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        VLM_LOGE("Import error: " + printedError(error));
        fail(errorText(error));
    }
    // Reached after success and after failure alike. The progress and the running flag are cleared
    // only once the eject has finished, so the import still counts as running until then.
    auto ejecting = ejectAfterImport();
    co_await std::move(ejecting);
    setImportProgress(nullptr);
    setImportRunning(false);
}

// Leaves the state alone when the eject works. Otherwise it becomes an error that keeps the
// outcome so far in front. It holds no share of the controller itself and relies on the one
// doImport keeps.
QCoro::Task<void> DriveVM::ejectAfterImport() {
    auto ejecting = m_drive->eject();
    const auto failure = co_await std::move(ejecting);
    if (!failure)
        co_return;
    // The card is still in: say so rather than show it as ejected.
    std::string done;
    // The imported state needs its own wording because its normal text already claims the eject. A
    // trimmed card reads "Imported & Trimmed, but the card could not be ejected: " and the reason;
    // an earlier error contributes its bare message, without the "Error: " prefix.
    switch (m_state.c) {
    case State::Case::imported:
        done = "Imported";
        break;
    case State::Case::trimmed:
    case State::Case::deleted:
        done = m_state.text();
        break;
    case State::Case::error:
        done = m_state.message;
        break;
    default:
        done = m_state.text();
    }
    fail(done + ", but the card could not be ejected: " + *failure);
}

// Checks every imported file before anything is removed, so a single bad copy leaves the whole
// card untouched. Its exceptions go up to doImport, which turns them into the error state and
// still ejects.
QCoro::Task<void> DriveVM::deleteAsAppropriate(std::vector<fs::path> filesImportedDuringThisImport,
                                               std::map<std::string, std::string> sourceDestinations,
                                               std::vector<ImportableCardFile> allImportedFiles) {
    auto self = shared_from_this();
    if (m_state.c != State::Case::imported)
        logFatalError("Shouldn't be here if not imported", __FILE__, __LINE__);
    if (filesImportedDuringThisImport.empty())
        logFatalError("Shouldn't be here if no paths", __FILE__, __LINE__);
    // With none the method ends before any check, and the state stays imported.
    const DriveDeleteMode mode = Defaults::deleteModeAfterImport.read();
    if (mode == DriveDeleteMode::none)
        co_return;
    VLM_LOGI("Checking for delete " + volumeKey() + " for " + m_drive->uuidText());
    for (const auto& source : filesImportedDuringThisImport) {
        const auto sourceSize = FileManager::sizeOfFile(source);
        if (!sourceSize) {
            VLM_LOGE("Unable to get size of source " + source.string());
            throw Fail(Fail::Case::unableToVerifyImport);
        }
        // The map is keyed by the source path as a string, so the lookup must use the same
        // spelling the importer was given.
        const auto destination = sourceDestinations.find(source.string());
        if (destination == sourceDestinations.end()) {
            VLM_LOGE("Unable to get destination for " + source.string());
            throw Fail(Fail::Case::unableToVerifyImport);
        }
        const auto copySize = FileManager::sizeOfFile(destination->second);
        if (!copySize) {
            VLM_LOGE("Unable to get size of destination " + destination->second);
            throw Fail(Fail::Case::unableToVerifyImport);
        }
        // For example, a source of 5000 bytes with a copy of 4096 stops the clean-up here, before
        // the checksum list is read.
        if (*sourceSize != *copySize) {
            VLM_LOGE("Size Mismatch on import " + std::to_string(*sourceSize) + " " + std::to_string(*copySize));
            throw Fail(Fail::Case::unableToVerifyImport);
        }
        // The card file's content is compared with this recorded MD5 right before it is deleted.
        if (!copyHasRecordedChecksum(destination->second)) {
            VLM_LOGE("No recorded checksum for " + destination->second);
            throw Fail(Fail::Case::unableToVerifyImport);
        }
    }
    VLM_LOGI("DidImport for " + m_drive->uuidText() + "\n: " + joined(filesImportedDuringThisImport, "\n"));
    auto op = m_drive->fileOperatorRef();
    const auto expected = m_drive->uuidWrittenToFile();
    // The job returns no value, so a failed check can stop the clean-up only by throwing out of
    // the await.
    auto checking = op->run([op, expected] { op->checkUUID(expected); });
    co_await std::move(checking);
    // Read after the await on purpose: a scan may have found the volume gone in the meantime and
    // invalidated the drive.
    if (m_drive->invalidated())
        throw Fail(Fail::Case::driveInvalidated);
    // The user may have marked the drive ignored while it was importing.
    if (m_drive->isIgnored() || m_drive->backupMode() != BackupDriveMode::notABackup) {
        VLM_LOGW("Not cleaning " + volumeKey() + ": the drive is ignored or a backup drive now");
        co_return;
    }
    // Every mode other than none and trim reaches the delete branch, so a new mode needs a branch
    // of its own or it will wipe DCIM.
    if (mode == DriveDeleteMode::trim) {
        auto trimming = doTrim(std::move(allImportedFiles));
        co_await std::move(trimming);
    } else {
        auto deleting = doDelete();
        co_await std::move(deleting);
    }
}

// Handles its own failure instead of throwing: the error state is set here, and doImport then goes
// on to the eject as usual.
QCoro::Task<void> DriveVM::doDelete() {
    auto self = shared_from_this();
    auto op = m_drive->fileOperatorRef();
    const std::string uuid = m_drive->uuidText();
    auto deleting = op->run([op, uuid] { op->deleteDCIM(uuid); });
    std::exception_ptr error;
    try {
        co_await std::move(deleting);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        setState(State::of(State::Case::deleted));
        VLM_LOGI("DidDelete " + volumeKey() + " for " + uuid);
        co_return;
    }
    fail("Delete Failed:  " + printedError(error));
    VLM_LOGE("Delete Failed: " + volumeKey() + " for " + uuid);
}

// Gets the whole imported list, earlier imports included, and not just the files of this run. As
// in doDelete, a failure becomes the error state here and is not passed on.
QCoro::Task<void> DriveVM::doTrim(std::vector<ImportableCardFile> allImportedFiles) {
    auto self = shared_from_this();
    auto op = m_drive->fileOperatorRef();
    const std::string uuid = m_drive->uuidText();
    auto trimming = op->run([op, uuid, files = std::move(allImportedFiles)] { op->trimDCIM(files, uuid); });
    std::exception_ptr error;
    try {
        co_await std::move(trimming);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        setState(State::of(State::Case::trimmed));
        VLM_LOGI("DidTrim " + volumeKey() + " for " + uuid);
        co_return;
    }
    fail("Trim Failed:  " + printedError(error));
    VLM_LOGE("Trim Failed: " + volumeKey() + " for " + uuid);
}

// Adds the card's present files to its imported list without copying them to the computer. The
// state before the change is logged, since it is overwritten at the end.
QCoro::Task<void> DriveVM::markAsImported() {
    auto self = shared_from_this();
    const auto paths = m_drive->importablePaths();
    VLM_LOGW("MarkAsImported " + volumeKey() + " for " + m_drive->uuidText() + ", from: " + m_state.description() +
             ", count: " + std::to_string(paths.size()) + ", paths: " + joined(paths, ","));
    const auto files = m_drive->availableFiles();
    auto op = m_drive->fileOperatorRef();
    auto saving = op->run([op, files] {
        // Load, append and save stay in one job, so no other job on the drive's queue can change
        // the list between reading and writing it.
        auto all = op->loadImportedFiles();
        all.insert(all.end(), files.begin(), files.end());
        op->saveImportedFiles(all);
    });
    try {
        co_await std::move(saving);
    } catch (const std::exception& e) {
        VLM_LOGE("MarkAsImported failed for " + m_drive->uuidText() + ": " + e.what());
    }
    setState(State::of(State::Case::previouslyImported));
}

// The notification makes the drive list scan again. That scan keeps this controller while its
// drive is still listed, so dismissing an error does not start another import.
void DriveVM::dismissError() {
    setState(State::of(State::Case::errorDismissed));
    postNotification(driveVMDismissedErrorNotification);
}

} // namespace vlm
