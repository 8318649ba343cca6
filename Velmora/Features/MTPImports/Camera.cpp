/*
 * Talks to one camera without blocking the main thread: each device call runs as a job on the
 * camera's worker, and its result returns as a closure that runs on the main thread, where the
 * object's state is changed. Connecting lists the objects, waits for the listing to go quiet, then
 * publishes the importable files. Downloads, digests, deletes and closes each store a completion
 * before queuing their job and then await it. A completion is ended by the job's closure, by a
 * newer request of the same kind, or by a disconnect, so closures first check that their request
 * is still current.
 */
#include "Velmora/Features/MTPImports/Camera.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"
#include "Velmora/Features/MTPImports/CameraFile.h"
#include "Velmora/Models/Importer/FileCopier.h"

#include <QCryptographicHash>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace vlm {

namespace {

std::string upper(std::string s) {
    // std::toupper is undefined for negative values other than EOF, so the bytes must arrive as
    // unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Splits at the last dot and drops it: "a.b.MP4" gives "a.b" and "MP4". A name without a dot is
// all stem, with an empty extension.
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Writes the device's bytes into `target`, replacing a file of that name; a link there is refused.
// The copy is written under a hidden temporary name and takes its own name only once it is whole and flushed,
// so a process killed mid-copy never leaves a short file that looks like footage (the next start removes the
// temporary).
void writeFromDevice(CameraDevice& device, std::uint32_t handle, const std::filesystem::path& target,
                     std::uint64_t expectedSize) {
    std::filesystem::path temporary;
    int fd = -1;
    std::random_device random;
    // Only a name that is already taken is worth another random suffix, for at most eight tries.
    // Any other error ends the loop at once, with errno left for the message.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        const std::uint64_t suffix = (std::uint64_t(random()) << 32) | random();
        // The temporary sits in the target's own folder so that the final rename stays within one
        // file system; rename cannot cross from one to another.
        temporary = target.parent_path() / fmt::format("{}{:016x}.partial", FileCopier::temporaryPrefix, suffix);
        // O_EXCL makes the open fail if the name exists, even as a link, so the descriptor belongs
        // to a file created by this call.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw std::runtime_error(fmt::format("Could not create {}: {}", target.string(), std::strerror(errno)));
    // Removes the temporary on every exit after the open except the one that sets landed. The
    // error_code overload matters: a throw from this destructor during unwinding would end the
    // process.
    struct RemoveUnlessLanded {
        const std::filesystem::path& path;
        bool landed = false;
        ~RemoveUnlessLanded() {
            if (!landed) {
                std::error_code ec;
                std::filesystem::remove(path, ec);
            }
        }
    } cleanup{temporary};
    try {
        std::uint64_t written = 0;
        device.readFile(handle, [&](const char* data, std::size_t size) {
            // Counted before the loop below, which uses size up.
            written += size;
            while (size > 0) {
                // write may take less than it is given. With 1000 bytes offered and 600 taken,
                // data moves on by 600 and the loop offers the other 400.
                const auto n = ::write(fd, data, size);
                // A signal interrupted the call before any byte was written, so the same bytes are
                // tried again.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    throw std::runtime_error(fmt::format("Could not write {}: {}", target.string(),
                                                         std::strerror(errno)));
                data += n;
                size -= std::size_t(n);
            }
        });
        // Flushing before the rename lets a late write error surface while the file still has its
        // temporary name.
        if (::fsync(fd) != 0)
            throw std::runtime_error(fmt::format("Could not write {}: {}", target.string(), std::strerror(errno)));
        // A short or long read never takes the file's name.
        if (written != expectedSize)
            throw DAVeviError::fileSizeMismatch(expectedSize, written);
    } catch (...) {
        ::close(fd);
        // The error goes on unchanged, and cleanup then removes the temporary. The descriptor is a
        // plain int with no owner, hence the close on both paths.
        throw;
    }
    ::close(fd);
    // Replaces an existing target in one step; if the rename fails, the old target stays as it
    // was.
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        throw std::runtime_error(fmt::format("Could not write {}: {}", target.string(), std::strerror(errno)));
    cleanup.landed = true;
}

} // namespace

// The constructor is private because a Camera must be owned by a shared_ptr. Without one,
// weak_from_this gives an empty pointer and every result sent back by onWorker would be dropped.
std::shared_ptr<Camera> Camera::make(CameraDeviceRef device) {
    return std::shared_ptr<Camera>(new Camera(std::move(device)));
}

Camera::Camera(CameraDeviceRef device) : m_device(std::move(device)) {
    const auto info = m_device->info();
    if (!info.serialNumber.empty())
        m_id = info.serialNumber;
    m_name = info.name.empty() ? "Unknown GoPro" : info.name;
    m_usbProductID = info.productId;
    m_goPro = goProCamera(m_usbProductID);
    // Without a serial number the key is built from product and name: ID 5 and name "Cam" give
    // "noserial-5-Cam". m_id stays empty, so callers can tell the two cases apart.
    m_unsafeKey = m_id ? *m_id : fmt::format("noserial-{}-{}", m_usbProductID, m_name);
    if (!m_id)
        VLM_LOGW(fmt::format("[DAVevi] GoPro connected without serial number: name={}, usbProductID={}", m_name,
                             m_usbProductID));
    m_worker = std::make_unique<SerialQueue>("camera " + m_unsafeKey);
}

// m_worker is declared last and is therefore destroyed first, while the other members still exist.
Camera::~Camera() = default;

std::string Camera::logLabel() const { return m_name + (m_id ? " [" + *m_id + "]" : " [noserial]"); }

void Camera::setStatus(CameraStatus value) {
    // Compared before the move below. The signal fires only for a real change, while the callback
    // runs on every call.
    const bool changed = !(value == m_status);
    m_status = std::move(value);
    if (changed)
        emit statusChanged();
    if (onStatusChanged)
        onStatusChanged(m_status);
}

// The job runs on the worker and must not touch the Camera; what it learns goes into the closure
// it returns. Only a weak pointer travels along, so queued work does not keep the camera alive,
// and a result that arrives after its end is discarded. Jobs catch their own errors and hand them
// on as values, since nothing here does.
void Camera::onWorker(std::function<std::function<void(Camera&)>()> job) {
    std::weak_ptr<Camera> weak = weak_from_this();
    m_worker->async([job = std::move(job), weak] {
        auto then = job();
        postToMain([then = std::move(then), weak] {
            if (auto self = weak.lock())
                then(*self);
        });
    });
}

// Turns a worker error into the one callers see. Null means success and stays null. A DAVeviError,
// such as the size mismatch from writeFromDevice, passes through untouched; a device that is gone
// becomes unexpectedDisconnect; other standard exceptions are wrapped by the function the caller
// chose.
std::exception_ptr Camera::deviceError(const std::exception_ptr& error, DAVeviError (*wrap)(const std::string&)) {
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const DAVeviError&) {
        return error;
    } catch (const CameraDeviceError& e) {
        if (e.gone())
            return std::make_exception_ptr(DAVeviError::unexpectedDisconnect());
        return std::make_exception_ptr(wrap(e.what()));
    } catch (const std::exception& e) {
        return std::make_exception_ptr(wrap(e.what()));
    }
}

namespace {
// Must be given the original error, not the result of deviceError, which has already turned a gone
// device into a DAVeviError and would give false here.
bool isGone(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CameraDeviceError& e) {
        return e.gone();
    } catch (...) {
        return false;
    }
}
} // namespace

// Ends a request only if it is still the current one for its key. If download 5 of a file was
// replaced by download 6, the closure of 5 finds generation 6 and leaves it alone.
void Camera::endPending(std::map<std::string, std::pair<std::uint64_t, Completion>>& pending, const std::string& key,
                        std::uint64_t generation, std::exception_ptr error) {
    auto it = pending.find(key);
    if (it == pending.end() || it->second.first != generation)
        return; // ended already, by a disconnect or a newer request
    auto completion = it->second.second;
    // Erased before finish, so that code woken by the completion finds the key free for a new
    // request.
    pending.erase(it);
    completion.finish(error);
}

void Camera::connect() {
    setStatus(CameraStatus::of(CameraStatus::State::connecting));
    // Accepts the result of the job queued below. handleDisconnect clears the flag, so a session
    // result that arrives after a disconnect is ignored.
    m_delegate = true;
    VLM_LOGI("[DAVevi] connect: opening session for " + logLabel());
    // The job captures its own copy of the reference and so needs no Camera member on the worker
    // thread.
    auto device = m_device;
    onWorker([device]() -> std::function<void(Camera&)> {
        try {
            device->openSession();
            auto objects = device->listObjects();
            return [objects](Camera& c) {
                if (!c.m_delegate)
                    return;
                VLM_LOGI(fmt::format("[DAVevi] didOpenSession ok for {} — mediaFiles={}", c.logLabel(),
                                     objects.size()));
                c.m_objects = objects;
                // Has to come before scheduleCatalogSettle, which does nothing unless the state is
                // connecting or loading.
                c.setStatus(CameraStatus::of(CameraStatus::State::loading));
                c.scheduleCatalogSettle();
            };
        } catch (const std::exception& e) {
            // Copied out because the exception no longer exists when the closure runs on the main
            // thread.
            const std::string message = e.what();
            return [message](Camera& c) {
                if (!c.m_delegate)
                    return;
                VLM_LOGE(fmt::format("[DAVevi] didOpenSession failed for {}: {}", c.logLabel(), message));
                c.setStatus(CameraStatus::failed({CameraError::Case::sessionFailed, message}));
            };
        }
    });
}

// Waits until no new objects have come for catalogSettleDelay. Each call raises the generation and
// starts the wait again: calls at 0 ms and 1500 ms publish the files at about 3500 ms. Once the
// catalogue is loaded a call has no effect.
void Camera::scheduleCatalogSettle() {
    using S = CameraStatus::State;
    if (m_status.state != S::loading && m_status.state != S::connecting)
        return;
    const auto generation = ++m_settleGeneration;
    std::weak_ptr<Camera> weak = weak_from_this();
    m_settleTimer = Dependencies::get<ClockKey>()->schedule(catalogSettleDelay, [weak, generation] {
        auto c = weak.lock();
        // An older timer that still fires carries a smaller generation and stops here.
        if (!c || c->m_settleGeneration != generation)
            return;
        // The state may have moved on during the wait, for instance to failed after a disconnect,
        // and must not be overwritten with loaded.
        if (c->m_status.state != S::loading && c->m_status.state != S::connecting)
            return;
        // The files are filled in before the status changes, so a listener that reacts to loaded
        // sees the full list.
        c->loadFiles();
        VLM_LOGI(fmt::format("[DAVevi] catalog settled for {} — {} supported file(s)", c->logLabel(),
                             c->m_files.size()));
        c->setStatus(CameraStatus::of(S::loaded));
    });
}

// Picks the importable files and builds their device paths. Folders are looked up in m_objects,
// not in the argument, so new objects must be added there first.
std::vector<CameraFileRef> Camera::supported(const std::vector<CameraObject>& objects) {
    std::map<std::uint32_t, const CameraObject*> byHandle;
    for (const auto& o : m_objects)
        byHandle[o.handle] = &o;
    std::vector<CameraFileRef> out;
    for (const auto& o : objects) {
        if (o.isFolder)
            continue;
        if (!isSafeCameraFileName(o.name)) {
            VLM_LOGW(fmt::format("[DAVevi] Skipping a file with an unusable name on {}", logLabel()));
            continue;
        }
        if (o.name.front() == '.')
            continue;
        const auto ext = upper(splitExtension(o.name).second);
        // Compared in upper case, so "mp4" passes too. Side files such as THM and LRV are left out
        // here but stay in m_objects, where performDelete looks for them.
        if (ext != "MP4" && ext != "JPG" && ext != "JPEG")
            continue;
        std::string path = "/" + o.name;
        std::set<std::uint32_t> seen;
        // Climbs from the file to the root, putting each folder name in front: parent 2 "100A"
        // under parent 1 "DCIM" gives "/DCIM/100A/x.MP4". Handle 0 is the root, an unknown parent
        // ends the path early, and seen stops the walk if folders point at each other in a circle.
        for (auto p = o.parent; p != 0 && seen.insert(p).second;) {
            auto it = byHandle.find(p);
            if (it == byHandle.end())
                break;
            if (!it->second->name.empty())
                path = "/" + it->second->name + path;
            p = it->second->parent;
        }
        // The file gets a weak pointer back to the camera, since m_files owns the files and a
        // strong one would form a cycle.
        out.push_back(std::make_shared<CameraFile>(o, path, weak_from_this()));
    }
    return out;
}

void Camera::loadFiles() {
    // Replaces the whole list with new CameraFile objects, so files appended by itemsAdded before
    // the catalogue settled do not appear twice.
    m_files = supported(m_objects);
    VLM_LOGI(fmt::format("[DAVevi] loadFiles: {} device.mediaFiles={} raw={} supported={}", logLabel(),
                         m_objects.size(), m_objects.size(), m_files.size()));
    emit filesChanged();
}

void Camera::itemsAdded(const std::vector<CameraObject>& objects) {
    std::set<std::uint32_t> known;
    for (const auto& o : m_objects)
        known.insert(o.handle);
    std::vector<CameraObject> fresh;
    // Inserting into known as it goes also drops repeats within the batch: with 7 known, a report
    // of 7, 8, 8 adds 8 once.
    for (const auto& o : objects)
        if (known.insert(o.handle).second)
            fresh.push_back(o);
    // Comes before supported, so that a file can find a parent folder that arrived in the same
    // batch.
    m_objects.insert(m_objects.end(), fresh.begin(), fresh.end());
    auto added = supported(fresh);
    if (!added.empty()) {
        m_files.insert(m_files.end(), added.begin(), added.end());
        emit filesChanged();
    }
    // Starts the wait again while the catalogue is still loading. Afterwards it does nothing, and
    // the files appended above are already published.
    scheduleCatalogSettle();
}

// A second download of the same file takes over from the first. The first job is not cancelled on
// the worker; only its result is ignored, through the generation.
QCoro::Task<void> Camera::performDownload(CameraFileRef file, std::filesystem::path folder) {
    const auto key = file->id();
    if (auto it = m_downloads.find(key); it != m_downloads.end()) {
        VLM_LOGE(fmt::format("[DAVevi] performDownload: continuation collision for {} on {} — a previous download "
                             "for this file is still pending and will be orphaned",
                             file->name(), logLabel()));
        // The earlier caller is no longer tracked: it fails now instead of waiting for ever.
        auto earlier = it->second.second;
        m_downloads.erase(it);
        earlier.finish(std::make_exception_ptr(DAVeviError::operationInProgress()));
    }
    // The counter is shared by downloads, digests and closes and only goes up, so a late closure
    // cannot mistake a newer request for its own.
    const auto generation = m_nextGeneration++;
    Completion completion;
    m_downloads[key] = {generation, completion};
    auto device = m_device;
    const auto handle = file->handle();
    // Everything the job needs from the file is read here on the main thread and passed by value.
    const auto target = folder / file->name();
    const auto expectedSize = file->size();
    onWorker([device, handle, target, expectedSize, key, generation]() -> std::function<void(Camera&)> {
        std::exception_ptr error;
        try {
            writeFromDevice(*device, handle, target, expectedSize);
        } catch (...) {
            error = std::current_exception();
        }
        return [error, key, generation](Camera& c) {
            // This request ends first, then handleDisconnect fails whatever else is pending. The
            // disconnect is handled even if the request itself had already been replaced.
            c.endPending(c.m_downloads, key, generation, c.deviceError(error, &DAVeviError::downloadFailed));
            if (isGone(error))
                c.handleDisconnect();
        };
    });
    auto waiting = completion.wait();
    co_await waiting;
}

QCoro::Task<std::string> Camera::readDigest(CameraFileRef file) {
    const auto key = file->id();
    if (auto it = m_digests.find(key); it != m_digests.end()) {
        auto earlier = it->second.second;
        m_digests.erase(it);
        earlier.finish(std::make_exception_ptr(DAVeviError::operationInProgress()));
    }
    const auto generation = m_nextGeneration++;
    Completion completion;
    m_digests[key] = {generation, completion};
    // Shared between the job and this coroutine. The worker writes it before its closure is
    // posted, and it is read only after the completion has ended, so the two never touch it at the
    // same time.
    auto digest = std::make_shared<std::string>();
    auto device = m_device;
    const auto handle = file->handle();
    onWorker([device, handle, key, generation, digest]() -> std::function<void(Camera&)> {
        std::exception_ptr error;
        try {
            // Fed piece by piece as the device delivers, so the file is never held in memory as a
            // whole.
            QCryptographicHash md5(QCryptographicHash::Md5);
            device->readFile(handle, [&](const char* data, std::size_t size) { md5.addData(QByteArrayView(data, qsizetype(size))); });
            *digest = md5.result().toHex().toStdString();
        } catch (...) {
            error = std::current_exception();
        }
        return [error, key, generation](Camera& c) {
            c.endPending(c.m_digests, key, generation, c.deviceError(error, &DAVeviError::downloadFailed));
            if (isGone(error))
                c.handleDisconnect();
        };
    });
    auto waiting = completion.wait();
    co_await waiting;
    co_return *digest;
}

// Unlike a download, a second delete does not replace the first but is refused while one is
// pending.
QCoro::Task<void> Camera::performDelete(CameraFileRef file) {
    if (m_delete)
        throw DAVeviError::operationInProgress();
    const auto base = splitExtension(file->name()).first;
    std::vector<std::uint32_t> handles{file->handle()};
    // Side files count only if they share the recording's folder and its exact stem: "GX01.MP4"
    // takes "GX01.THM" and "GX01.lrv" with it, but not "gx01.THM". With parent 0 the folder is
    // unknown, and only the file itself is deleted.
    if (file->parent() != 0) {
        for (const auto& o : m_objects) {
            if (o.isFolder || o.handle == file->handle() || o.parent != file->parent() || o.name.empty())
                continue;
            const auto [stem, ext] = splitExtension(o.name);
            const auto e = upper(ext);
            if ((e == "THM" || e == "LRV") && stem == base)
                handles.push_back(o.handle);
        }
    } else {
        VLM_LOGW("Skipping sidecar deletion for " + file->name() + " on " + logLabel() + ": no parent folder context");
    }
    Completion completion;
    m_delete = completion;
    auto device = m_device;
    onWorker([device, handles, completion]() -> std::function<void(Camera&)> {
        std::exception_ptr error;
        try {
            device->deleteObjects(handles);
        } catch (...) {
            error = std::current_exception();
        }
        return [error, handles, completion](Camera& c) {
            // There is no generation here; the captured completion plays that part. If a
            // disconnect has already ended it, m_delete may hold a newer delete, which must stay
            // untouched.
            if (!c.m_delete || c.m_delete->done() || completion.done())
                return;
            c.m_delete.reset();
            if (!error) {
                const std::set<std::uint32_t> gone(handles.begin(), handles.end());
                // Both lists are trimmed only after success and before finish, so the waiting
                // caller resumes with an up-to-date list.
                std::erase_if(c.m_objects, [&](const CameraObject& o) { return gone.count(o.handle) != 0; });
                std::erase_if(c.m_files, [&](const CameraFileRef& f) { return gone.count(f->handle()) != 0; });
                emit c.filesChanged();
            }
            completion.finish(c.deviceError(error, &DAVeviError::deleteFailed));
            if (isGone(error))
                c.handleDisconnect();
        };
    });
    auto waiting = completion.wait();
    co_await waiting;
}

// A newer close replaces the pending one, whose late result then fails the generation check.
QCoro::Task<void> Camera::closeSession() {
    if (m_close) {
        // The earlier caller is no longer tracked: it fails now instead of waiting for ever.
        auto earlier = m_close->second;
        m_close.reset();
        earlier.finish(std::make_exception_ptr(DAVeviError::operationInProgress()));
    }
    const auto generation = m_nextGeneration++;
    Completion completion;
    m_close = std::make_pair(generation, completion);
    auto device = m_device;
    onWorker([device, generation]() -> std::function<void(Camera&)> {
        std::exception_ptr error;
        try {
            device->closeSession();
        } catch (...) {
            error = std::current_exception();
        }
        return [error, generation](Camera& c) {
            if (!c.m_close || c.m_close->first != generation)
                return;
            auto completion = c.m_close->second;
            c.m_close.reset();
            if (!error) {
                VLM_LOGI("[DAVevi] didCloseSession ok for " + c.logLabel());
                // Set before finish. A disconnect reported afterwards finds this state and does
                // not turn an orderly close into a failure.
                c.setStatus(CameraStatus::of(CameraStatus::State::disconnected));
                completion.finish();
                return;
            }
            auto failure = c.deviceError(error, &DAVeviError::sessionCloseFailed);
            // An exception_ptr gives no access to its text, so it is rethrown just to log the
            // message. The status stays as it is unless the device is gone.
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                VLM_LOGE(fmt::format("[DAVevi] didCloseSession failed for {}: {}", c.logLabel(), e.what()));
            }
            completion.finish(failure);
            if (isGone(error))
                c.handleDisconnect();
        };
    });
    auto waiting = completion.wait();
    co_await waiting;
}

// Fails everything that is pending and marks the session as lost. It may run again, since each
// container is emptied before its completions are ended.
void Camera::handleDisconnect() {
    VLM_LOGI(fmt::format("[DAVevi] handleDisconnect {} — status={}, files={}, pending downloads={}", logLabel(),
                         m_status.displayText(), m_files.size(), m_downloads.size()));
    m_delegate = false;
    const auto gone = std::make_exception_ptr(DAVeviError::unexpectedDisconnect());
    // Moved into locals so that code woken by finish can register new requests without disturbing
    // the loops. A moved-from map has unspecified contents, hence the clear calls.
    auto downloads = std::move(m_downloads);
    auto digests = std::move(m_digests);
    m_downloads.clear();
    m_digests.clear();
    for (auto& [key, entry] : downloads)
        entry.second.finish(gone);
    for (auto& [key, entry] : digests)
        entry.second.finish(gone);
    if (m_delete) {
        auto d = *m_delete;
        m_delete.reset();
        d.finish(gone);
    }
    if (m_close) {
        auto c = m_close->second;
        m_close.reset();
        c.finish(gone);
    }
    // After a successful closeSession the state is already disconnected and is kept; from any
    // other state this is a failure.
    if (m_status.state != CameraStatus::State::disconnected)
        setStatus(CameraStatus::failed({CameraError::Case::unexpectedDisconnect, {}}));
}

} // namespace vlm
