/*
 * Keeps one dropzone record in memory in step with a JSON file. Loading and setting both go
 * through hold(), which swaps the record under the mutex and emits infoChanged(); only setInfo()
 * goes on to write the file and post the notification. A failed load keeps the held record and
 * schedules another attempt, while a failed save leaves a flag that lets the same record through
 * again.
 */
#include "DZInfo/DZInfoManager.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Bundle.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYObserver/NotificationCenter.h"

#include <QPointer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace vlm {

namespace fs = std::filesystem;

ApplicationSupportFolderKey::Value ApplicationSupportFolderKey::liveValue() {
    // An unset, empty or relative value is ignored; a relative one would make the folder depend on
    // the working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return xdg;
    return homeFolder() / ".local" / "share";
}

ApplicationSupportFolderKey::Value ApplicationSupportFolderKey::testValue() {
    std::random_device rd;
    auto folder = fs::temp_directory_path() / ("vlmsupport-" + std::to_string(rd()));
    fs::create_directories(folder);
    return folder;
}

namespace {

// The id is joined into a path; it may come from a peer, so it must stay one plain folder name.
bool isSafeFolderName(const std::string& id) {
    // Only the whole names "." and ".." are special, so "a..b" passes. A NUL would end the path
    // early in system calls.
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
           id.find('\0') == std::string::npos;
}

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

DZInfoManager::DZInfoManager(std::optional<std::string> infoBundleId, QObject* parent)
    : QObject(parent), m_bundleId(infoBundleId ? *infoBundleId : Bundle::main().identifier().value_or(processName())),
      m_supportFolder(Dependencies::get<ApplicationSupportFolderKey>()), m_clock(Dependencies::get<ClockKey>()) {
    // Must precede load(), which already uses the id in a path.
    if (!isSafeFolderName(m_bundleId))
        throw Fail(Fail::Case::invalidBundleId, "invalid bundle identifier \"" + m_bundleId + "\"");
    load();
}

DZInfoManager::~DZInfoManager() = default;

fs::path DZInfoManager::filePath() const { return m_supportFolder / m_bundleId / fileName; }

DZInfo DZInfoManager::info() const {
    std::lock_guard lock(m_mutex);
    return m_info;
}

bool DZInfoManager::hold(const DZInfo& info) {
    {
        // The lock ends before the signal: a slot that calls info() takes the same non-recursive
        // mutex and would deadlock.
        std::lock_guard lock(m_mutex);
        if (m_info == info)
            return false;
        m_info = info;
    }
    emit infoChanged();
    return true;
}

void DZInfoManager::load() {
    // Dropped first, so retryPending() is true after this call only if this attempt failed too.
    m_retry.reset();
    const fs::path path = filePath();
    std::string error;
    try {
        std::error_code ec;
        if (!fs::exists(path, ec))
            throw Fail(Fail::Case::noDzInfoFile, "noDzInfoFile");
        const auto text = readTextFile(path);
        if (!text)
            throw std::runtime_error("cannot open the file");
        // hold() and not setInfo(): what was just read needs no writing back and no notification.
        hold(DZInfo::fromJson(nlohmann::json::parse(*text)));
        return;
    } catch (const std::exception& e) {
        error = e.what();
    }
    printLine("Failed to load dz info: " + error + " from " + path.string());
    // The callback may run after the manager is gone; QPointer is null by then.
    QPointer<DZInfoManager> self(this);
    m_retry = m_clock->schedule(std::chrono::seconds(60), [self] {
        if (self)
            self->load();
    });
}

bool DZInfoManager::save(const DZInfo& info) {
    const fs::path path = filePath();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec); // a failure shows in the write below
    try {
        // Inside the try because dump() throws on text that is not valid UTF-8.
        const std::string text = info.toJson().dump(2);
        writeFileAtomically(path, QByteArray::fromStdString(text));
        m_heldNotSaved = false;
        return true;
    } catch (const std::exception& e) {
        m_heldNotSaved = true;
        printLine(std::string("Error saving DZInfo to file: ") + e.what());
        VLM_LOGE("Error saving DZInfo to file: " + std::string(e.what()));
        return false;
    }
}

bool DZInfoManager::setInfo(const DZInfo& info) {
    // Held counts only once on disk: a record whose save failed is written when it comes again.
    if (!hold(info) && !m_heldNotSaved)
        return true;
    if (!save(info))
        return false;
    NotificationCenter::defaultCenter().post(changedNotification, this);
    return true;
}

} // namespace vlm
