// One media file copied into an import folder: named by its folder and file name, it carries the QR code the
// footage shows and its analysis, both obtained through the injected analysis provider. Clips, sources and
// the import workflow wait on these states. Main thread only; shared by pointer (make()).
#pragma once

#include "TYHelpers/AsyncSemaphore.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"

#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

class ImportFile : public QObject, public std::enable_shared_from_this<ImportFile> {
    Q_OBJECT
    Q_PROPERTY(QString folderName READ folderNameText CONSTANT)
    Q_PROPERTY(QString fileName READ fileNameText CONSTANT)
    Q_PROPERTY(bool hasQrCode READ hasQrCode NOTIFY qrStateChanged)
    Q_PROPERTY(bool qrSettled READ qrSettled NOTIFY qrStateChanged)
    Q_PROPERTY(bool analysed READ analysed NOTIFY analysisStateChanged)

public:
    struct QrState {
        enum class Kind { qr, undetermined, none, failed };
        Kind kind = Kind::undetermined;
        std::string text; // for qr only

        static QrState qr(std::string text) { return {Kind::qr, std::move(text)}; }
        static QrState undetermined() { return {Kind::undetermined, {}}; }
        static QrState none() { return {Kind::none, {}}; }
        static QrState failed() { return {Kind::failed, {}}; }
        bool operator==(const QrState&) const = default;
    };

    struct AnalysisState {
        enum class Kind { loadedClip, loadedImage, undetermined, failed };
        Kind kind = Kind::undetermined;
        ClipAnalysisRef clip;   // for loadedClip
        FrameAnalysisRef image; // for loadedImage

        static AnalysisState loadedClip(ClipAnalysisRef a) { return {Kind::loadedClip, std::move(a), nullptr}; }
        static AnalysisState loadedImage(FrameAnalysisRef a) { return {Kind::loadedImage, nullptr, std::move(a)}; }
        static AnalysisState undetermined() { return {}; }
        static AnalysisState failed() { return {Kind::failed, nullptr, nullptr}; }
    };

    class DecodingError : public std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static std::shared_ptr<ImportFile> make(std::string folderName, std::string fileName);
    ~ImportFile() override;

    const std::string& folderName() const { return m_folderName; }
    const std::string& fileName() const { return m_fileName; }
    // The imports folder, then the folder name, then the file name; computed on every read.
    std::filesystem::path path() const;
    // The same path's text, without splitting it into parts (for many files at once).
    std::string pathText() const;
    bool isVideo() const;

    const QrState& qrState() const { return m_qrState; }
    // Always rewrites the QR sidecar; observers hear of real changes only.
    void setQrState(QrState state);
    bool hasQrCode() const { return m_qrState.kind == QrState::Kind::qr; }
    bool qrSettled() const { return m_qrState.kind != QrState::Kind::undetermined; }

    const AnalysisState& analysisState() const { return m_analysisState; }
    // Announced when the kind or the analysis object changes.
    void setAnalysisState(AnalysisState state);
    bool analysed() const { return m_analysisState.kind != AnalysisState::Kind::undetermined; }

    // Starts runBackgroundAnalysis() and returns at once; the task keeps the record alive.
    void startBackgroundAnalysis();
    // Under the process-wide bound of four: QR code, then the analysis; posts "ImportFileAnalysed".
    QCoro::Task<void> runBackgroundAnalysis();

    // The QR text from the state, the sidecar or (when asked) the detector; never throws.
    QCoro::Task<std::optional<std::string>> loadQrCode(bool analyseIfNeeded);

    // Loads (three attempts, 1 s apart on the injected clock) when not loaded; nothing when unobtainable.
    QCoro::Task<ClipAnalysisRef> loadClipAnalysis();
    QCoro::Task<FrameAnalysisRef> loadImageAnalysis();
    // One provider request under this file's one-permit semaphore; throws the provider's error.
    QCoro::Task<ClipAnalysisRef> fetchClipAnalysis();
    QCoro::Task<FrameAnalysisRef> fetchImageAnalysis();
    // The clip analysis if already loaded (logs when not); never loads.
    ClipAnalysisRef clipAnalysis() const;
    // Forgets the analysis and removes the cached copy, so the next load analyses again.
    QCoro::Task<void> discardAnalysis();

    AsyncSemaphore& loadAnalysisSemaphor() { return m_loadAnalysisSemaphor; }
    static AsyncSemaphore& importAnalysisSemaphore();

    // {"folderName", "fileName"}, bytes that are not UTF-8 escaped as StoredName.h says; decoding refuses names
    // that are not single path components.
    nlohmann::json toJson() const;
    static std::shared_ptr<ImportFile> fromJson(const nlohmann::json& json);

    // Same folder and file names (canonically equivalent text); states are ignored.
    bool sameFile(const ImportFile& other) const;
    std::size_t hash() const;

signals:
    void qrStateChanged();
    void analysisStateChanged();

private:
    ImportFile(std::string folderName, std::string fileName);
    QString folderNameText() const { return QString::fromStdString(m_folderName); }
    QString fileNameText() const { return QString::fromStdString(m_fileName); }
    void persistQrState() const;

    QrState m_qrState;
    std::shared_ptr<AnalysisProvider> m_analysisProvider;
    FolderProviderRef m_importsFolder;
    const std::string m_folderName;
    const std::string m_fileName;
    AnalysisState m_analysisState;
    AsyncSemaphore m_loadAnalysisSemaphor{1};
};

using ImportFileRef = std::shared_ptr<ImportFile>;

// Posted on the default centre, with no object and no user information, when an imported file's
// background analysis ends, whatever its outcome.
inline constexpr const char* importFileAnalysedNotification = "ImportFileAnalysed";

} // namespace vlm

template <>
struct std::hash<vlm::ImportFile> {
    std::size_t operator()(const vlm::ImportFile& f) const { return f.hash(); }
};
