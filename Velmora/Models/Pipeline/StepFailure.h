// Why a step failed, in words staff can act on, and what a failed step waits for to be tried again on its own:
// room on the disk holding the projects (its free space above what the step needs), or a clip's file back in
// its place. The pipeline looks at what its failed steps wait for every `RetryWhen::checkEvery` on the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vlm {

class RetryWhen {
public:
    static constexpr auto checkEvery = std::chrono::seconds(5);

    // Once the disk holding `folder` has `bytes` free or more.
    static RetryWhen room(std::filesystem::path folder, std::int64_t bytes);
    // Once a regular file is at `file` again.
    static RetryWhen fileBack(std::filesystem::path file);

    // Reads the free space (FreeSpaceReaderKey) or looks for the file: an unreadable free space is not room.
    bool met() const;
    // "room on the disk holding the projects (5000001 bytes free or more)", "GX010003.MP4 back in its place".
    std::string description() const;
    std::int64_t bytes() const { return m_bytes; }
    const std::filesystem::path& path() const { return m_path; }
    bool operator==(const RetryWhen&) const = default;

private:
    enum class Kind { room, fileBack };
    RetryWhen(Kind kind, std::filesystem::path path, std::int64_t bytes)
        : m_kind(kind), m_path(std::move(path)), m_bytes(bytes) {}

    Kind m_kind;
    std::filesystem::path m_path;
    std::int64_t m_bytes = 0;
};

// What a failed step tells the jump's problems ("the disk holding the projects is full: 8192 bytes free. ..."),
// and what it waits for to be tried again on its own (none: staff act, as the words say).
struct StepFailure {
    std::string reason;
    std::optional<RetryWhen> retryWhen;
};

namespace stepFailure {

// A write that found no room: a full disk, a quota, or a file larger than the system lets it grow (a file size
// limit refuses the bytes as a full disk does).
bool isNoRoom(int posixCode);
// The same told in an error's text, as the render service's errors arrive (their strerror).
bool saysNoRoom(const std::string& text);

// A write to `folder` that found no room: "the disk holding the projects is full: 8192 bytes free. Free space
// on it: <again> once there is room", waiting for room above both the free bytes now and `floor` (the least the
// step needs). `again` says what comes of the room ("the photos are made again"). With its free space
// unreadable, "...: its free space could not be read. ..." and the wait is for `floor` once it reads.
StepFailure noRoom(const std::filesystem::path& folder, std::int64_t floor, const std::string& again);
// A failed write's errno in staff's words: no room as above; a read-only disk, a folder that may not be written
// or a failing disk as a project save tells them (no wait); none for any other errno.
std::optional<StepFailure> writeFailure(int posixCode, const std::filesystem::path& folder, std::int64_t floor,
                                        const std::string& again);
// Outside text (an error's, a service's) as the problems and the log show it: no control characters, bounded.
std::string shown(const std::string& text);

} // namespace stepFailure

} // namespace vlm
