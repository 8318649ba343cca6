/*
 * Turns a failed write into words for staff and, where room or a returned file would cure it, into
 * a condition the pipeline can poll. writeFailure sorts the errno and hands the no-room codes to
 * noRoom, which builds a RetryWhen from the free space it reads. met() later reads that space
 * again, so the answer follows the disk as it is at each call.
 */
#include "Velmora/Models/Pipeline/StepFailure.h"

#include "TYHelpers/Dependencies.h"
#include "TYHelpers/ShownText.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Project/SaveFailure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vlm {

namespace fs = std::filesystem;

RetryWhen RetryWhen::room(fs::path folder, std::int64_t bytes) { return {Kind::room, std::move(folder), bytes}; }

RetryWhen RetryWhen::fileBack(fs::path file) { return {Kind::fileBack, std::move(file), 0}; }

bool RetryWhen::met() const {
    if (m_kind == Kind::fileBack) {
        std::error_code ec;
        // The error_code overload gives false rather than throwing when the path cannot be looked
        // up, as with a drive that is unplugged.
        return fs::is_regular_file(m_path, ec);
    }
    const auto free = Dependencies::get<FreeSpaceReaderKey>()(m_path);
    return free && *free >= m_bytes;
}

std::string RetryWhen::description() const {
    if (m_kind == Kind::fileBack)
        return text::shownText(m_path.filename().string(), "Clip file name") + " back in its place";
    return "room on the disk holding the projects (" + std::to_string(m_bytes) + " bytes free or more)";
}

namespace stepFailure {

bool isNoRoom(int posixCode) { return posixCode == ENOSPC || posixCode == EDQUOT || posixCode == EFBIG; }

bool saysNoRoom(const std::string& text) {
    // Matches only text holding this process's own strerror wording for one of the three codes.
    for (const int code : {ENOSPC, EDQUOT, EFBIG})
        if (text.find(std::strerror(code)) != std::string::npos)
            return true;
    return false;
}

StepFailure noRoom(const fs::path& folder, std::int64_t floor, const std::string& again) {
    const auto free = Dependencies::get<FreeSpaceReaderKey>()(folder);
    const std::string said = free ? std::to_string(*free) + " bytes free" : std::string("its free space could not be read");
    // What it wrote did not fit in what is free now: it is tried again once more than that is free.
    const std::int64_t needs = free ? std::max(floor, *free + 1) : floor;
    return {"the disk holding the projects is full: " + said + ". Free space on it: " + again + " once there is room",
            RetryWhen::room(folder, needs)};
}

std::optional<StepFailure> writeFailure(int posixCode, const fs::path& folder, std::int64_t floor, const std::string& again) {
    if (isNoRoom(posixCode))
        return noRoom(folder, floor, again);
    switch (posixCode) {
    case EROFS:
    case EACCES:
    case EPERM:
    case EIO: return StepFailure{saveFailureReason(posixCode, {}), std::nullopt};
    default: return std::nullopt;
    }
}

std::string shown(const std::string& text) {
    return text::shownText(text, "Error text", text::maxShownErrorBytes);
}

} // namespace stepFailure

} // namespace vlm
