// The application's model of one camera attached over USB: when the catalogue has settled it copies every file
// into one new import folder, verifies each copy by size and then by content (its MD5 against a second read
// from the camera), marks the folder finished, deletes the originals and closes the session. Every failure ends
// in a visible state; nothing is deleted from the camera that was not verified. Main thread only.
#pragma once

#include "TYHelpers/SerialQueue.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Features/MTPImports/Camera.h"
#include "Velmora/Features/MTPImports/CameraFile.h"
#include "Velmora/Features/Imports/ImportListVM.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace vlm {

class ImportListVM; // Velmora/Features/Imports

// The size check of the copies, run off the main thread.
struct ImportVerifier {
    struct Entry {
        std::string filename;
        std::uint64_t expectedSize = 0;
    };
    class Fail : public std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    std::vector<Entry> entries;
    std::filesystem::path folderPath;
    // Throws Fail at the first missing or mis-sized copy.
    void verify() const;
};

class MTPCamera : public QObject, public std::enable_shared_from_this<MTPCamera> {
    Q_OBJECT
public:
    struct State {
        enum class Kind { fileTooLarge, error, waiting, empty, autoImportDisabled, ready, importing, deleted, ejected };
        Kind kind = Kind::waiting;
        std::string text; // file name of fileTooLarge, message of error
        static State of(Kind k) { return {k, {}}; }
        static State error(std::string message) { return {Kind::error, std::move(message)}; }
        std::string displayText() const;
        // "red", "blue", "orange", "green", or empty for none (drawn at 50 % opacity).
        std::string displayColor() const;
        bool operator==(const State&) const = default;
    };

    class Fail : public std::runtime_error {
    public:
        enum class Case { cameraDisconnected, insufficientDiskSpace, duplicateFileNamesInMultipleFolders, missingCameraIdentifier };
        explicit Fail(Case c);
        Case failCase() const { return m_case; }

    private:
        Case m_case;
    };

    struct FileManifestEntry {
        CameraFileRef cameraFile;
        std::uint64_t expectedSize = 0;
    };

    static constexpr std::uint64_t largestImportableFile = 4'000'000'000ULL;
    static std::chrono::seconds disconnectedRetention();

    // Installs the camera's status hook and takes its current status at once.
    static std::shared_ptr<MTPCamera> make(CameraRef camera);

    const CameraRef& camera() const { return m_camera; }
    const State& state() const { return m_state; }
    void setState(State value);
    const std::optional<std::chrono::system_clock::time_point>& disconnectedAt() const { return m_disconnectedAt; }
    void setDisconnectedAt(std::optional<std::chrono::system_clock::time_point> value);
    bool isDisconnected() const { return m_disconnectedAt.has_value(); }
    const std::shared_ptr<TYProgress>& importProgress() const { return m_importProgress; }
    ImportListVM* importListVM() const { return m_importListVM; }
    void setImportListVM(ImportListVM* value) { m_importListVM = value; }
    // True from the start of an import task until it has ended.
    bool importRunning() const { return m_importRunning; }
    // The running import, awaitable; an empty task when none runs.
    QCoro::Task<void> importFinished();

    void statusChanged(const CameraStatus& status);
    void updateReadyState();
    QCoro::Task<void> doImportAndDelete();
    QCoro::Task<void> deleteFiles(std::vector<FileManifestEntry> manifest);
    QCoro::Task<void> closeCameraSession();

    static std::vector<FileManifestEntry> copyOrder(const std::vector<FileManifestEntry>& manifest);
    static bool hasDuplicateNames(const std::vector<FileManifestEntry>& manifest);

signals:
    void stateChanged();
    void disconnectedAtChanged();
    void importProgressChanged();

private:
    explicit MTPCamera(CameraRef camera);
    void setImportProgress(std::shared_ptr<TYProgress> value);
    void startSessionClose();
    QCoro::Task<void> runImport();

    CameraRef m_camera;
    State m_state;
    std::optional<std::chrono::system_clock::time_point> m_disconnectedAt;
    std::shared_ptr<TYProgress> m_importProgress;
    QPointer<ImportListVM> m_importListVM;
    bool m_importRunning = false;
    std::vector<std::shared_ptr<Completion>> m_importWaiters;
    SerialQueue m_verifyQueue{"camera import verification"};
};

using MTPCameraRef = std::shared_ptr<MTPCamera>;

} // namespace vlm
