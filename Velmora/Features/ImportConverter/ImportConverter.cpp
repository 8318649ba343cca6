/*
 * Starts from folders whose files are all analysed and ends with projects handed to the project
 * list. A pass over the import list starts one task per ready folder; the tasks take turns on a
 * one-permit semaphore, decide whether the folder is a single jump, and then claim it, mark it on
 * disk, build its project and drop it from the list. Folders that do not qualify, or whose
 * conversion throws, are flagged for intervention instead. The claims map is shared with manual
 * splitting, so it is checked again after waits. The object must be owned by a shared_ptr, since
 * its coroutines and callbacks call shared_from_this.
 */
#include "Velmora/Features/ImportConverter/ImportConverter.h"

#include "Platform/Log/Log.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Project/StillsMediaSource.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <algorithm>
#include <set>

namespace vlm {

namespace {

const char* kindName(ImportFolder::Kind kind) {
    switch (kind) {
    case ImportFolder::Kind::undetermined:
        return "undetermined";
    case ImportFolder::Kind::images:
        return "images";
    case ImportFolder::Kind::videos:
        return "videos";
    case ImportFolder::Kind::videoHandcam:
        return "videoHandcam";
    case ImportFolder::Kind::videoExternal:
        return "videoExternal";
    case ImportFolder::Kind::error:
        return "error";
    }
    return "undetermined";
}

// The set has already sorted the names and dropped duplicates, so files from folders B, A and B
// give "A, B".
std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string alreadyConverted(const ImportFolder& folder) {
    return "Folder " + folder.folderName() + " has already been converted";
}

// Rethrows the stored exception to get at its type and message. The pointer must not be null; the
// caller checks that first.
std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

const char* ImportConverter::Fail::what() const noexcept {
    switch (m_case) {
    case Case::badFolderType:
        return "badFolderType";
    case Case::nonImageSentToMakeImageImport:
        return "nonImageSentToMakeImageImport";
    case Case::nonVideoSentToMakeVideoImport:
        return "nonVideoSentToMakeVideoImport";
    }
    return "badFolderType";
}

std::string ImportConverter::originName(Origin origin) {
    switch (origin) {
    case Origin::cardImport:
        return "cardImport";
    case Origin::previousImports:
        return "previousImports";
    case Origin::split:
        return "split";
    }
    return "cardImport";
}

std::shared_ptr<ImportConverter> ImportConverter::make(std::weak_ptr<AddsProjects> projectListVM,
                                                       ImportListVM* importListVM) {
    // The constructor is private, so make_shared cannot reach it. Nothing is observed yet:
    // startObservingAnalysis needs the shared_ptr made here.
    return std::shared_ptr<ImportConverter>(new ImportConverter(std::move(projectListVM), importListVM));
}

ImportConverter::ImportConverter(std::weak_ptr<AddsProjects> projectListVM, ImportListVM* importListVM)
    : m_projectListVM(std::move(projectListVM)), m_importListVM(importListVM) {}

// The callbacks hold weak pointers, so they never keep the converter alive. Those connected to
// single folders stay connected and do nothing once the lock fails.
ImportConverter::~ImportConverter() {
    if (m_fileObserver)
        NotificationCenter::defaultCenter().removeObserver(m_fileObserver);
    QObject::disconnect(m_listWatch);
}

// emplace never overwrites: if cardImport holds a name, a later claim by split returns false and
// the holder stays cardImport.
bool ImportConverter::claim(const ImportFolder& folder, Origin origin) {
    return m_claims.emplace(folder.folderName(), origin).second;
}

std::optional<ImportConverter::Origin> ImportConverter::claimant(const ImportFolder& folder) const {
    const auto held = m_claims.find(folder.folderName());
    return held == m_claims.end() ? std::nullopt : std::optional<Origin>(held->second);
}

void ImportConverter::watchFolders() {
    if (!m_importListVM)
        return;
    std::weak_ptr<ImportConverter> weak = shared_from_this();
    for (const auto& folder : m_importListVM->imports()) {
        // This runs again on every change of the list. The set of ids keeps a folder from being
        // connected twice, which would start several passes for one import.
        if (!m_watchedFolders.insert(folder->id()).second)
            continue;
        QObject::connect(folder.get(), &ImportFolder::importedChanged, folder.get(), [weak] {
            if (auto self = weak.lock())
                self->convertReadyImports();
        });
    }
}

// Can be called again: the former observer and list connection are removed first, so one
// notification still starts one pass. Folders already listed are watched at once, later ones
// through importsChanged.
void ImportConverter::startObservingAnalysis() {
    if (m_fileObserver)
        NotificationCenter::defaultCenter().removeObserver(m_fileObserver);
    std::weak_ptr<ImportConverter> weak = shared_from_this();
    m_fileObserver = NotificationCenter::defaultCenter().addObserver(
        importFileAnalysedNotification, nullptr, NotificationQueue::main, [weak](const Notification&) {
            if (auto self = weak.lock())
                self->convertReadyImports();
        });
    if (m_importListVM) {
        QObject::disconnect(m_listWatch);
        m_listWatch = QObject::connect(m_importListVM.data(), &ImportListVM::importsChanged, m_importListVM.data(),
                                       [weak] {
                                           if (auto self = weak.lock())
                                               self->watchFolders();
                                       });
        watchFolders();
    }
}

void ImportConverter::convertReadyImports() {
    if (!m_importListVM)
        return;
    // A copy, because a conversion started in the loop may remove its folder from the list while
    // the loop is still running.
    const auto folders = m_importListVM->imports();
    for (const auto& folder : folders) {
        if (folder->needsIntervention())
            continue;
        if (!ImportListVM::fullyAnalysed(*folder))
            continue;
        ++m_running;
        // The converter and folder are parameters, not captures: parameters are kept in the
        // coroutine frame, while captures would die with the temporary lambda at the first
        // suspension.
        [](std::shared_ptr<ImportConverter> self, ImportFolderRef folder) -> QCoro::Task<void> {
            auto trying = self->tryConvert(folder);
            co_await std::move(trying);
            --self->m_running;
        }(shared_from_this(), folder);
    }
}

// Several passes can start a task for the same folder before the first has finished. They run one
// at a time, and the checks after the wait stop the later ones: by then the folder is marked,
// claimed or flagged.
QCoro::Task<void> ImportConverter::tryConvert(ImportFolderRef folder) {
    auto self = shared_from_this();
    auto acquiring = m_conversionSemaphor.acquire();
    // The permit is a local, so it is held until this coroutine ends, through the QR reading and
    // the whole conversion.
    auto permit = co_await std::move(acquiring);
    if (folder->needsIntervention() || folder->hasMarker(true) || claimant(*folder))
        co_return;
    bool oneJump = false;
    switch (folder->kind()) {
    case ImportFolder::Kind::undetermined:
    case ImportFolder::Kind::error:
        folder->setNeedsIntervention(true);
        co_return;
    case ImportFolder::Kind::images: {
        auto asking = folder->imagesShareOneQRCode();
        oneJump = co_await std::move(asking);
        break;
    }
    // The three video kinds share this check.
    default: {
        auto asking = folder->videosLookLikeOneJump();
        oneJump = co_await std::move(asking);
        break;
    }
    }
    if (claimant(*folder)) {
        // Split by hand while its QR codes were being read.
        VLM_LOGI(alreadyConverted(*folder));
        co_return;
    }
    // Comes after the claim check, so a folder split by hand in the meantime is not flagged again
    // for intervention.
    if (!oneJump) {
        folder->setNeedsIntervention(true);
        co_return;
    }
    std::exception_ptr error;
    try {
        auto converting = convert(folder);
        co_await std::move(converting);
    } catch (...) {
        error = std::current_exception();
    }
    // convert has already given back the claim when its error arrives here. The flag also keeps
    // later passes from trying the folder again.
    if (error) {
        folder->setNeedsIntervention(true);
        folder->setConversionError("Conversion Failed: " + errorText(error));
    }
}

// Claims the folder, writes the marker, makes the project and only then takes the folder off the
// list. Errors are passed on to the caller after the marker and claim are undone.
QCoro::Task<void> ImportConverter::convert(ImportFolderRef folder) {
    auto self = shared_from_this();
    // converted is asked first, so a folder already converted does not take a new claim.
    if (folder->converted() || !claim(*folder, Origin::cardImport)) {
        VLM_LOGI(alreadyConverted(*folder));
        co_return;
    }
    folder->setConverted(true);
    std::exception_ptr error;
    try {
        // The marker first too: a folder without it is converted again at the next start, so one whose marker
        // cannot be written must not have become a project.
        folder->writeMarker(true);
        auto making = makeProjectFrom(folder->files(), folder->placeholderCustomerName(), Origin::cardImport);
        co_await std::move(making);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The error_code form does not throw when the marker was never written, so the first error
        // is the one rethrown.
        std::error_code ec;
        std::filesystem::remove(folder->path() / ImportFolder::allocatedMarker, ec);
        m_claims.erase(folder->folderName());
        std::rethrow_exception(error);
    }
    // Checked again because the list may have been destroyed during the waits above.
    if (m_importListVM)
        m_importListVM->remove(folder);
}

// The kind is worked out from the files themselves, so they may come from several folders. The
// origin is used for the log line only; no claim is made here.
QCoro::Task<void> ImportConverter::makeProjectFrom(std::vector<ImportFileRef> files,
                                                   std::optional<std::string> importName, Origin origin) {
    auto self = shared_from_this();
    const auto kind = ImportFolder::kind(files);
    std::set<std::string> folders;
    // A multiset keeps equal names: GX010000.MP4 from two folders is listed twice, matching the
    // file count in the log.
    std::multiset<std::string> names;
    for (const auto& f : files) {
        folders.insert(f->folderName());
        names.insert(f->fileName());
    }
    std::string fileList;
    for (const auto& n : names)
        fileList += (fileList.empty() ? "" : ", ") + n;
    // Logged before the switch, so a refused list of files leaves a trace too.
    VLM_LOGI(std::string("Making ") + kindName(kind) + " project from " + originName(origin) +
             ". importName: " + importName.value_or("\u2014") + ", " + std::to_string(files.size()) +
             " file(s) from folder(s): [" + joined(folders) + "], files: [" + fileList + "]");
    switch (kind) {
    case ImportFolder::Kind::undetermined:
    case ImportFolder::Kind::error:
        throw Fail(Fail::Case::badFolderType);
    case ImportFolder::Kind::images: {
        auto making = makeProjectFromImageFiles(std::move(files), std::move(importName));
        co_await std::move(making);
        break;
    }
    default: {
        auto making = makeProjectFromVideoFiles(std::move(files), std::move(importName));
        co_await std::move(making);
        break;
    }
    }
}

QCoro::Task<void> ImportConverter::makeProjectFromImageFiles(std::vector<ImportFileRef> files,
                                                             std::optional<std::string> importName) {
    // All files are checked before anything is built, so a wrong one leaves no partial project.
    for (const auto& f : files)
        if (!isImageFileType(f->path()))
            throw Fail(Fail::Case::nonImageSentToMakeImageImport);
    auto stills = StillsSourceManager::make(StillsMediaSource::make(files));
    hand(Project::make(nullptr, stills, std::move(importName), std::nullopt));
    // Makes this function a coroutine, as it awaits nothing. The Fail above therefore reaches the
    // caller when the task is awaited, not at the call.
    co_return;
}

QCoro::Task<void> ImportConverter::makeProjectFromVideoFiles(std::vector<ImportFileRef> files,
                                                             std::optional<std::string> importName) {
    auto self = shared_from_this();
    for (const auto& f : files)
        if (!isVideoFileType(f->path()))
            throw Fail(Fail::Case::nonVideoSentToMakeVideoImport);
    ClipList clips;
    // Clips are made one after another, which keeps the order of the files. One that cannot be
    // made is logged and left out, and the others still form the project.
    for (const auto& f : files) {
        auto creating = Clip::createAsync(f);
        auto clip = co_await std::move(creating);
        if (!clip) {
            VLM_LOGE("Failed making clip from " + f->folderName() + "/" + f->fileName());
            continue;
        }
        clips.push_back(std::move(clip));
    }
    auto source = VideoMediaSource::make(CameraType::handcam, std::move(clips));
    // Both lookups finish before the project is made, so the list does not receive it halfway
    // through them.
    auto qr = source->findQRInfo();
    co_await std::move(qr);
    auto info = source->getCameraInfo();
    co_await std::move(info);
    hand(Project::make(VideoSources::make({source}), nullptr, std::move(importName), std::nullopt));
}

void ImportConverter::hand(ProjectRef project) {
    // The project list is not owned here; lock keeps it alive during the add, and without a list
    // nothing is added.
    if (auto list = m_projectListVM.lock())
        list->add(std::move(project));
}

} // namespace vlm
