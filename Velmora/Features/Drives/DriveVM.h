// The automatic import of one camera card: decides from the auto-import switch, the card's history and its new
// files whether to import, runs the importer, records the card's files in its imported list, verifies the
// copies, keeps, trims or wipes DCIM as the setting says, and ejects the card. Ignored drives and backup drives
// are never imported, trimmed or wiped. Main thread.
#pragma once

#include "TYHelpers/TYProgress.h"
#include "Velmora/Features/Drives/Drive.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class ImportListVM;

inline constexpr const char* driveVMDismissedErrorNotification = "DriveVMDismisssedError";

class DriveVM : public QObject, public std::enable_shared_from_this<DriveVM> {
    Q_OBJECT
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    Q_PROPERTY(QString stateColor READ stateColor NOTIFY stateChanged)
    Q_PROPERTY(bool importing READ importRunning NOTIFY importRunningChanged)

public:
    struct State {
        enum class Case {
            error,
            ready,
            autoImportTemporarilyDisabled,
            importing,
            imported,
            previouslyImported,
            deleted,
            trimmed,
            tooManyFiles,
            errorDismissed,
        };
        Case c = Case::ready;
        std::string message; // error only
        std::chrono::system_clock::time_point moment{};

        static State error(std::string message, std::chrono::system_clock::time_point moment) {
            return {Case::error, std::move(message), moment};
        }
        static State of(Case c) { return {c, {}, {}}; }
        std::string text() const;
        // A colour name ("red", "blue", "orange", "green"), shown at half opacity; nothing for none.
        std::optional<std::string> color() const;
        // The case name; for error with the message and the moment in parentheses.
        std::string description() const;
        bool operator==(const State&) const = default;
    };

    class Fail : public std::exception {
    public:
        enum class Case { unableToVerifyImport, insufficientSpaceForImports, driveInvalidated };
        explicit Fail(Case c);
        Case failCase() const { return m_case; }
        const char* what() const noexcept override { return m_text.c_str(); }

    private:
        Case m_case;
        std::string m_text;
    };

    DriveVM(DriveRef drive, ImportListVM* importListVM);
    ~DriveVM() override;

    const State& state() const { return m_state; }
    void setState(State state);
    const std::shared_ptr<TYProgress>& importProgress() const { return m_importProgress; }
    const DriveRef& drive() const { return m_drive; }
    bool importRunning() const { return m_importRunning; }

    void checkForPossibleImport();
    // Never throws; every failure ends in the error state; the card is ejected in every case.
    QCoro::Task<void> doImport(std::vector<std::filesystem::path> importablePaths);
    QCoro::Task<void> deleteAsAppropriate(std::vector<std::filesystem::path> filesImportedDuringThisImport,
                                          std::map<std::string, std::string> sourceDestinations,
                                          std::vector<ImportableCardFile> allImportedFiles);
    QCoro::Task<void> doDelete();
    QCoro::Task<void> doTrim(std::vector<ImportableCardFile> allImportedFiles);
    QCoro::Task<void> markAsImported();
    void dismissError();

    static bool less(const DriveVM& a, const DriveVM& b) { return Drive::less(*a.m_drive, *b.m_drive); }

signals:
    void stateChanged();
    void importProgressChanged();
    void importRunningChanged();

private:
    QString stateText() const { return QString::fromStdString(m_state.text()); }
    QString stateColor() const { return QString::fromStdString(m_state.color().value_or("")); }
    void setImportProgress(std::shared_ptr<TYProgress> progress);
    void setImportRunning(bool running);
    std::string volumeKey() const { return m_drive->mediaVolume().volumeKey(); }
    void fail(const std::string& message);
    QCoro::Task<void> ejectAfterImport();

    State m_state;
    std::shared_ptr<TYProgress> m_importProgress;
    DriveRef m_drive;
    ImportListVM* m_importListVM;
    bool m_importRunning = false;
};

using DriveVMRef = std::shared_ptr<DriveVM>;

} // namespace vlm
