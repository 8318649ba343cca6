/*
 * Maps camera values to fixed choices and texts: USB product ids to known models, and errors and
 * statuses to the wording shown to the user. The DAVeviError constructor is private, so the
 * factories here pair each case with its message.
 */
#include "Velmora/Features/MTPImports/CameraTypes.h"

#include <fmt/format.h>

namespace vlm {

// Casting any integer to the enum would compile, so only listed ids get through: 90 gives
// hero11BlackMini, 88 gives nullopt. A new enumerator needs its id added here too.
std::optional<GoProCamera> goProCamera(int id) {
    switch (id) {
    case 15: case 77: case 86: case 90: case 89:
        return GoProCamera(id);
    default:
        return std::nullopt;
    }
}

std::string displayName(GoProCamera model) {
    switch (model) {
    case GoProCamera::hero4Session: return "HERO4 Session";
    case GoProCamera::hero9Black: return "HERO9 Black";
    case GoProCamera::hero10Black: return "HERO10 Black";
    case GoProCamera::hero11BlackMini: return "HERO11 Black mini";
    case GoProCamera::hero11_13Black: return "HERO11-13 Black";
    }
    return {};
}

// Excludes by name, so a model added to the enum counts as accepted unless it is listed here.
bool isSafe(GoProCamera model) { return model != GoProCamera::hero4Session; }

DAVeviError DAVeviError::sessionCloseFailed(const std::string& m) {
    return {Case::sessionCloseFailed, "Failed to close session: " + m};
}
DAVeviError DAVeviError::downloadFailed(const std::string& m) { return {Case::downloadFailed, "Download failed: " + m}; }
DAVeviError DAVeviError::deleteFailed(const std::string& m) { return {Case::deleteFailed, "Delete failed: " + m}; }
DAVeviError DAVeviError::fileSizeMismatch(std::uint64_t expected, std::uint64_t actual) {
    return {Case::fileSizeMismatch, fmt::format("File size mismatch: expected {}, got {}", expected, actual)};
}
DAVeviError DAVeviError::fileOversize(const std::string& f) {
    return {Case::fileOversize, "File " + f + " exceeds 4GB. Import via SD card reader instead."};
}
DAVeviError DAVeviError::unexpectedDisconnect() {
    return {Case::unexpectedDisconnect, "Camera unexpectedly disconnected"};
}
DAVeviError DAVeviError::noActiveSession() { return {Case::noActiveSession, "No active camera session"}; }
DAVeviError DAVeviError::operationInProgress() {
    return {Case::operationInProgress, "Another operation is already in progress"};
}
DAVeviError DAVeviError::contentMismatch(const std::string& f) {
    return {Case::verificationFailed, "Verification failed for " + f + ": the copy differs from the camera's file"};
}

// The message is used for sessionFailed only; for a disconnect it is ignored.
std::string CameraError::description() const {
    return errorCase == Case::sessionFailed ? "Session failed: " + message : "Unexpected disconnect";
}

std::string CameraStatus::displayText() const {
    switch (state) {
    case State::error: return "Error: " + error.description();
    case State::discovered: return "Discovered";
    case State::connecting: return "Connecting...";
    case State::connected: return "Connected";
    case State::loading: return "Loading files...";
    case State::loaded: return "Ready";
    case State::disconnected: return "Disconnected";
    }
    return {};
}

// "..", "a/b.mp4" and the empty name are refused, since appended to a folder they would not name a
// file directly in it. "..a" passes. The NUL search works because std::string keeps its length,
// whereas a C path would end there.
bool isSafeCameraFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace vlm
