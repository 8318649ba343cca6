// The camera package's values: GoPro models by USB product id, the camera's status and its errors.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace vlm {

enum class GoProCamera { hero4Session = 15, hero9Black = 77, hero10Black = 86, hero11BlackMini = 90, hero11_13Black = 89 };

std::optional<GoProCamera> goProCamera(int usbProductID);
std::string displayName(GoProCamera model);
bool isSafe(GoProCamera model);
inline constexpr int goProVendorID = 0x2672;

class DAVeviError : public std::runtime_error {
public:
    enum class Case {
        sessionOpenFailed,
        sessionCloseFailed,
        downloadFailed,
        deleteFailed,
        fileSizeMismatch,
        fileOversize,
        unexpectedDisconnect,
        noActiveSession,
        operationInProgress,
        verificationFailed,
    };
    static DAVeviError sessionCloseFailed(const std::string& message);
    static DAVeviError downloadFailed(const std::string& message);
    static DAVeviError deleteFailed(const std::string& message);
    static DAVeviError fileSizeMismatch(std::uint64_t expected, std::uint64_t actual);
    static DAVeviError fileOversize(const std::string& filename);
    static DAVeviError unexpectedDisconnect();
    static DAVeviError noActiveSession();
    static DAVeviError operationInProgress();
    // The copy on disk and a second read from the camera do not hash alike.
    static DAVeviError contentMismatch(const std::string& filename);

    Case errorCase() const { return m_case; }

private:
    DAVeviError(Case c, const std::string& description) : std::runtime_error(description), m_case(c) {}
    Case m_case;
};

struct CameraError {
    enum class Case { sessionFailed, unexpectedDisconnect };
    Case errorCase = Case::unexpectedDisconnect;
    std::string message;
    std::string description() const;
    bool operator==(const CameraError&) const = default;
};

struct CameraStatus {
    enum class State { error, discovered, connecting, connected, loading, loaded, disconnected };
    State state = State::discovered;
    CameraError error; // meaningful for `error` only

    static CameraStatus of(State s) { return CameraStatus{s, {}}; }
    static CameraStatus failed(CameraError e) { return CameraStatus{State::error, std::move(e)}; }
    std::string displayText() const;
    bool operator==(const CameraStatus& other) const {
        return state == other.state && (state != State::error || error == other.error);
    }
};

// A file name as read from the camera is used as a file name on disk: none of "", ".", "..", nor any with
// "/" or NUL in it.
bool isSafeCameraFileName(const std::string& name);

} // namespace vlm
