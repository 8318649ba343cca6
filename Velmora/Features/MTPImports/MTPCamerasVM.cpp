/*
 * Keeps a map of import entries in step with the cameras the browser offers, matched by unsafeKey.
 * camerasDidChange does the matching: it marks entries whose camera is gone, prunes, then adds or
 * replaces entries. It runs at construction, on the browser's change callback and again when an
 * awaited import has ended. pruneDisconnectedCameras drops entries past their retention and
 * schedules its own next run while a marked entry remains. mtpCamerasChanged follows changes of
 * the map itself; a changed state is announced by the entry.
 */
#include "Velmora/Features/MTPImports/MTPCamerasVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Features/Imports/ImportListVM.h"

#include <algorithm>

namespace vlm {

MTPCamerasVM::MTPCamerasVM(ImportListVM* importListVM)
    : m_cameraBrowser(std::make_unique<CameraBrowser>()), m_importListVM(importListVM) {
    VLM_LOGI("MTPCamerasVM: Starting camera scanning");
    QPointer<MTPCamerasVM> self(this);
    m_cameraBrowser->onAvailableCamerasChanged = [self](const std::vector<CameraRef>&) {
        if (self)
            self->camerasDidChange();
    };
    camerasDidChange();
}

// The browser is the first member and so is destroyed last, after the map. Clearing its hook keeps
// it from calling into a half-destroyed object, which the QPointer would not yet report as gone.
MTPCamerasVM::~MTPCamerasVM() { m_cameraBrowser->onAvailableCamerasChanged = nullptr; }

std::optional<std::vector<MTPCameraRef>> MTPCamerasVM::sortedCameras() const {
    if (m_mtpCameras.empty())
        return std::nullopt;
    std::vector<MTPCameraRef> out;
    for (const auto& [key, entry] : m_mtpCameras)
        out.push_back(entry);
    // The map yields entries in key order, and the stable sort keeps that order among cameras of
    // the same name, so rows do not swap places.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a->camera()->name() < b->camera()->name(); });
    return out;
}

void MTPCamerasVM::camerasDidChange() {
    using K = MTPCamera::State::Kind;
    const auto available = m_cameraBrowser->availableCameras();
    std::set<std::string> keys;
    for (const auto& c : available)
        keys.insert(c->unsafeKey());
    const auto now = Dependencies::get<ClockKey>()->now();
    for (const auto& [key, entry] : m_mtpCameras) {
        // An entry already marked keeps its first disconnection time; marking it again on each
        // browser change would keep extending the retention.
        if (keys.count(key) || entry->disconnectedAt())
            continue;
        entry->setDisconnectedAt(now);
        const auto kind = entry->state().kind;
        // A lost import must show as an error. The states error, deleted and ejected stay, because
        // they already tell how the camera ended.
        if (kind == K::importing)
            entry->setState(MTPCamera::State::error("Camera disconnected during import"));
        else if (kind != K::error && kind != K::deleted && kind != K::ejected)
            entry->setState(MTPCamera::State::of(K::ejected));
        VLM_LOGI("MTPCamerasVM: Camera disconnected: " + entry->camera()->name());
    }
    pruneDisconnectedCameras();
    bool changed = false;
    for (const auto& camera : available) {
        const auto& key = camera->unsafeKey();
        // A different camera object under a known key means a reconnection; the same object leaves
        // its entry untouched.
        if (auto it = m_mtpCameras.find(key); it != m_mtpCameras.end() && it->second->camera() != camera) {
            if (it->second->importRunning()) {
                // The stale entry's import still runs on the old session; the new entry waits for its end so
                // that two imports never run on one camera.
                if (m_waitingForImportEnd.insert(key).second) {
                    VLM_LOGI("MTPCamerasVM: Camera reconnected while its import is ending: " + camera->name());
                    QPointer<MTPCamerasVM> self(this);
                    // The values are passed as parameters because the coroutine keeps those in its
                    // frame, while captures would vanish with this temporary lambda at the first
                    // suspension. Holding stale also keeps the old entry alive during the wait.
                    [](MTPCameraRef stale, QPointer<MTPCamerasVM> self, std::string key) -> QCoro::Task<void> {
                        auto ended = stale->importFinished();
                        co_await std::move(ended);
                        if (!self)
                            co_return;
                        // Cleared before the new pass, so that the pass can register another wait
                        // for this key if it needs one.
                        self->m_waitingForImportEnd.erase(key);
                        self->camerasDidChange();
                    }(it->second, self, key);
                }
                continue;
            }
            VLM_LOGI("MTPCamerasVM: Camera reconnected, replacing stale entry: " + camera->name());
            m_mtpCameras.erase(it);
            changed = true;
        }
        if (m_mtpCameras.count(key))
            continue;
        auto entry = MTPCamera::make(camera);
        if (m_importListVM)
            entry->setImportListVM(m_importListVM);
        m_mtpCameras[key] = entry;
        changed = true;
        VLM_LOGI("MTPCamerasVM: Camera connected: " + camera->name());
    }
    if (changed)
        emit mtpCamerasChanged();
}

void MTPCamerasVM::pruneDisconnectedCameras() {
    const auto clock = Dependencies::get<ClockKey>();
    const auto now = clock->now();
    const auto retention = MTPCamera::disconnectedRetention();
    bool changed = false;
    for (auto it = m_mtpCameras.begin(); it != m_mtpCameras.end();) {
        const auto& at = it->second->disconnectedAt();
        // A running import holds its entry beyond the retention, since dropping it would let a
        // reconnected camera start a second import.
        if (at && *at + retention <= now && !it->second->importRunning()) {
            it = m_mtpCameras.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    std::optional<Clock::TimePoint> earliest;
    for (const auto& [key, entry] : m_mtpCameras)
        if (const auto& at = entry->disconnectedAt()) {
            // An overdue entry held by its import would give a time in the past. Clamped to now,
            // it is looked at again after the 100 ms margin, and so on until the import ends.
            const auto expiry = std::max(*at + retention, now);
            if (!earliest || expiry < *earliest)
                earliest = expiry;
        }
    if (changed)
        emit mtpCamerasChanged();
    if (!earliest)
        return;
    QPointer<MTPCamerasVM> self(this);
    const auto delay = std::chrono::duration_cast<Clock::Duration>(*earliest - now) + std::chrono::milliseconds(100);
    // Only the earliest expiry matters: a later run would find what this one finds.
    m_pruneTimer = clock->schedule(delay, [self] {
        if (self)
            self->pruneDisconnectedCameras();
    });
}

} // namespace vlm
