// The copy of an import: sources land in the folder in list order (the next two are read and hashed while one
// flushes), each file appearing in the folder's list as it lands, and the error report when a copy fails.
#include "Velmora/Models/Importer/ImportFolder.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/SerialQueue.h"
#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Importer/FileError.h"
#include "Velmora/Models/Importer/ImportPaths.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

namespace vlm {

namespace {

struct ErrorParts {
    std::string description;
    std::string domain;
    long long code = 0;
    bool outOfSpace = false; // the drive being copied to is full
};

bool isOutOfSpace(int posixCode) { return posixCode == ENOSPC || posixCode == EDQUOT; }

ErrorParts parts(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const FileError& e) {
        return {e.what(), e.domain(), e.code(), e.code() == FileError::writeOutOfSpace || isOutOfSpace(e.posixCode())};
    } catch (const CancellationError& e) {
        return {e.what(), FileError::cocoaDomain, 3072}; // the platform's "user cancelled"
    } catch (const std::system_error& e) {
        const bool full = (e.code().category() == std::generic_category() || e.code().category() == std::system_category()) &&
                          isOutOfSpace(e.code().value());
        return {e.what(), "NSPOSIXErrorDomain", e.code().value(), full};
    } catch (const std::exception& e) {
        return {e.what(), "Velmora", 0};
    } catch (...) {
    }
    return {"Unknown error", "Velmora", 0};
}

std::string readList(const std::filesystem::path& list) {
    std::ifstream in(list, std::ios::binary);
    std::ostringstream existing;
    existing << in.rdbuf();
    std::string text = existing.str();
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text;
}

// Appends one line, rewriting the list whole so it is never torn. Throws FileError.
void appendChecksum(const std::filesystem::path& folder, const std::string& fileName, const std::string& md5) {
    const auto list = folder / ImportFolder::checksumsName;
    try {
        importpaths::writeWhole(list, readList(list) + importpaths::checksumLine(md5, fileName));
    } catch (const std::system_error& e) {
        throw FileError(fmt::format("Could not record the checksum of {}: {}", fileName, e.code().message()),
                        FileError::writeCode(e.code().value()), e.code().value());
    }
}

// Takes back the line of a copy that did not take its name after all.
void dropChecksum(const std::filesystem::path& folder, const std::string& fileName, const std::string& md5) {
    const auto list = folder / ImportFolder::checksumsName;
    std::string text = readList(list);
    const auto line = importpaths::checksumLine(md5, fileName);
    const auto at = text.rfind(line);
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n'))
        return;
    text.erase(at, line.size());
    try {
        importpaths::writeWhole(list, text);
    } catch (const std::exception& e) {
        VLM_LOGE(fmt::format("Failed to take {} out of {}: {}", fileName, ImportFolder::checksumsName, e.what()));
    }
}

// Copies run ahead: the next files are read, hashed and written while the current one is flushed and takes
// its name, so the disk stays busy and digests run side by side. Files still take their names and checksum lines
// strictly in list order, each only once on disk, and nothing after a failed file lands. Blocking calls: use it
// from a worker thread.
class CopyAhead {
public:
    CopyAhead(FileCopierRef copier, std::filesystem::path folder, CancellationToken token)
        : m_copier(std::move(copier)), m_folder(std::move(folder)), m_token(std::move(token)) {}
    CopyAhead(const CopyAhead&) = delete;
    CopyAhead& operator=(const CopyAhead&) = delete;
    ~CopyAhead() { finish(); }

    void start(std::size_t index, std::filesystem::path source) {
        std::lock_guard lock(m_mutex);
        if (m_copies.size() <= index)
            m_copies.resize(index + 1);
        m_copies[index] = std::async(std::launch::async, [this, index, source = std::move(source)] {
            return copyInTurn(index, source);
        });
    }

    // That copy's result, or its error.
    FileCopier::Result wait(std::size_t index) {
        std::future<FileCopier::Result> copy;
        {
            std::lock_guard lock(m_mutex);
            copy = std::move(m_copies.at(index));
        }
        return copy.get();
    }

    // Waits for every copy still running; their errors are dropped (the first failure is the one reported).
    void finish() {
        std::vector<std::future<FileCopier::Result>> copies;
        {
            std::lock_guard lock(m_mutex);
            copies = std::move(m_copies);
            m_copies.clear();
        }
        for (auto& copy : copies) {
            if (!copy.valid())
                continue;
            try {
                copy.get();
            } catch (...) {
            }
        }
    }

private:
    // An earlier file failed: this one never takes its name.
    struct Abandoned : CancellationError {};

    FileCopier::Result copyInTurn(std::size_t index, const std::filesystem::path& source) {
        std::optional<FileCopier::Result> listed;
        try {
            auto result = m_copier->copy(source, m_folder, m_token, [&](const FileCopier::Result& copy) {
                waitForTurn(index);
                appendChecksum(m_folder, copy.path.filename().string(), copy.md5);
                listed = copy;
            });
            settle(index, false);
            return result;
        } catch (...) {
            if (listed)
                dropChecksum(m_folder, listed->path.filename().string(), listed->md5);
            settle(index, true);
            throw;
        }
    }

    void waitForTurn(std::size_t index) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_settledBefore >= index; });
        if (m_firstFailure < index)
            throw Abandoned();
    }

    void settle(std::size_t index, bool failed) {
        std::lock_guard lock(m_mutex);
        if (m_settled.size() <= index)
            m_settled.resize(index + 1, false);
        m_settled[index] = true;
        if (failed)
            m_firstFailure = std::min(m_firstFailure, index);
        while (m_settledBefore < m_settled.size() && m_settled[m_settledBefore])
            ++m_settledBefore;
        m_changed.notify_all();
    }

    FileCopierRef m_copier;
    std::filesystem::path m_folder;
    CancellationToken m_token;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::future<FileCopier::Result>> m_copies;
    std::vector<bool> m_settled;
    std::size_t m_settledBefore = 0; // every file before this one has taken its name or failed
    std::size_t m_firstFailure = SIZE_MAX;
};

} // namespace

QCoro::Task<std::map<std::string, std::string>> ImportFolder::copy(std::vector<std::filesystem::path> files,
                                                                    CancellationToken token) {
    auto self = shared_from_this();
    co_return co_await copyFiles(std::move(files), std::move(token), false);
}

QCoro::Task<std::map<std::string, std::string>> ImportFolder::addCopies(std::vector<std::filesystem::path> files) {
    auto self = shared_from_this();
    auto copied = co_await copyFiles(std::move(files), {}, true);
    writeMarker(false);
    co_return copied;
}

void ImportFolder::removeAddedCopy(const std::string& fileName) const {
    const auto folder = path();
    const auto sums = checksums();
    // Under an addition's marker: a start after a kill in between drops the line of the file gone.
    try {
        importpaths::writeWhole(folder / inProgressMarker, importpaths::escapeName(fileName) + "\n");
    } catch (const std::exception&) {
    }
    std::error_code ec;
    std::filesystem::remove(folder / fileName, ec);
    if (ec)
        VLM_LOGE(fmt::format("Failed to take {} out of {}: {}", fileName, m_folderName, ec.message()));
    std::filesystem::remove(importpaths::qrCodeFile(folder / fileName), ec);
    if (const auto listed = sums.find(fileName); listed != sums.end())
        dropChecksum(folder, fileName, listed->second);
    std::filesystem::remove(folder / inProgressMarker, ec);
}

QCoro::Task<std::map<std::string, std::string>> ImportFolder::copyFiles(std::vector<std::filesystem::path> files,
                                                                         CancellationToken token, bool addition) {
    auto self = shared_from_this();
    const auto started = std::chrono::steady_clock::now();
    const auto folder = path();
    const auto n = files.size();
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            throw FileError(fmt::format("Could not create the import folder {}: {}", m_folderName, ec.message()),
                            FileError::writeCode(ec.value()), ec.value());
    }
    {
        std::string names;
        for (const auto& source : files)
            names += importpaths::escapeName(source.filename().string()) + "\n";
        try {
            importpaths::writeWhole(folder / inProgressMarker, names);
        } catch (const std::system_error& e) {
            throw FileError(fmt::format("Could not start the import into {}: {}", m_folderName, e.code().message()),
                            FileError::writeCode(e.code().value()), e.code().value());
        }
    }
    VLM_LOGI(fmt::format("Importing {} files into {}", n, m_folderName));

    std::uint64_t totalBytes = 0;
    for (const auto& source : files)
        totalBytes += importpaths::sizeOfFile(source).value_or(0);
    m_copyProgress->addRequired(std::int64_t(totalBytes));

    std::map<std::string, std::string> result;
    std::vector<std::string> copiedNames;
    const auto copier = Dependencies::get<FileCopierKey>();
    SerialQueue worker("ImportCopy " + m_folderName);

    CopyAhead ahead(copier, folder, token);
    // Files copied ahead keep the disk and the digests busy while each one flushes (as many as the plan has).
    const std::size_t window = std::max<std::size_t>(1, copier->copyPlan().atOnce) - 1;
    for (std::size_t i = 0; i < std::min(n, window); ++i)
        ahead.start(i, files[i]);
    for (std::size_t index = 0; index < n; ++index) {
        const auto& source = files[index];
        if (index + window < n)
            ahead.start(index + window, files[index + window]);
        std::exception_ptr error;
        FileCopier::Result copied;
        try {
            copied = co_await worker.run([&] { return ahead.wait(index); });
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // The copies ahead end (and take their temporaries away) before the report is written.
            co_await worker.run([&] { ahead.finish(); });
            const std::string failedName = source.filename().string();
            VLM_LOGE(parts(error).description);
            VLM_LOGE(fmt::format("Failed to import {} to {}",
                                 QUrl::fromLocalFile(QString::fromStdString(source.string())).toString().toStdString(),
                                 folder.string()));
            VLM_LOGE(fmt::format("Import aborted: copied {} of {} into {}, failed on {}", copiedNames.size(), n,
                                 m_folderName, failedName));
            if (addition) {
                // The card's import ended long ago: a file added later that fails says so in the editor, and the
                // folder stays as it was.
                std::error_code ec;
                std::filesystem::remove(folder / inProgressMarker, ec);
                std::rethrow_exception(error);
            }
            std::vector<std::string> allNames;
            for (const auto& s : files)
                allNames.push_back(s.filename().string());
            writeErrorFile(failedName, allNames, copiedNames, error);
            std::rethrow_exception(error);
        }

        const auto importedSize = co_await worker.run([&] {
            // The sidecar rides along when there is one; its absence or failure does not matter.
            try {
                FileCopier().copy(importpaths::qrCodeFile(source), folder);
            } catch (const std::exception&) {
            }
            return importpaths::sizeOfFile(copied.path).value_or(0);
        });
        m_copyProgress->addDone(std::int64_t(importedSize));

        auto file = ImportFile::make(m_folderName, copied.path.filename().string());
        co_await file->loadQrCode(false);
        file->startBackgroundAnalysis();
        appendFile(file);
        result.emplace(source.string(), file->path().string());
        copiedNames.push_back(source.filename().string());
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double gibibytes = double(totalBytes) * std::pow(2.0, -30);
    VLM_LOGI(fmt::format("Imported {} files into {}. {:.6f} s/gb", n, m_folderName, seconds / gibibytes));
    setImported(true);
    co_return result;
}

void ImportFolder::writeErrorFile(const std::optional<std::string>& failedFileName,
                                  const std::vector<std::string>& allFileNames,
                                  const std::vector<std::string>& copiedFileNames, std::exception_ptr error) const {
    std::vector<std::string> notCopied;
    for (const auto& name : allFileNames)
        if (std::find(copiedFileNames.begin(), copiedFileNames.end(), name) == copiedFileNames.end())
            notCopied.push_back(name);

    std::string summary;
    if (failedFileName) {
        const auto found = std::find(allFileNames.begin(), allFileNames.end(), *failedFileName);
        const std::string position =
            found == allFileNames.end()
                ? std::string("unknown position")
                : fmt::format("file {} of {}", (found - allFileNames.begin()) + 1, allFileNames.size());
        summary = fmt::format("Failed copying: {} ({})", *failedFileName, position);
    } else {
        summary = fmt::format("Failed after copying {} of {} files", copiedFileNames.size(), allFileNames.size());
    }

    const ErrorParts e = parts(error);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              Dependencies::get<ClockKey>()->now().time_since_epoch())
                                                              .count());
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::string date = english.toString(when, QStringLiteral("MMM d, yyyy 'at' h:mm:ss AP")).toStdString();

    std::vector<std::string> lines{
        "Velmora Import Error",
        "==========================",
        "Date: " + date,
        "Folder: " + m_folderName,
        "",
        summary,
        "Error: " + e.description,
        fmt::format("Domain: {} Code: {}", e.domain, e.code),
        "",
    };
    // Say what happened: a full drive is not a card pulled out.
    if (e.outOfSpace) {
        lines.push_back("The drive the footage is copied to is full: there was no space left for the next file.");
        lines.push_back("Free some space on it, then import the card again.");
    } else {
        lines.push_back("This usually means the card or camera was disconnected during import.");
        lines.push_back("If it was reconnected it will have been re-imported into a later folder.");
    }
    lines.push_back("");
    lines.push_back(fmt::format("Copied successfully ({}):", copiedFileNames.size()));
    for (const auto& name : copiedFileNames)
        lines.push_back("  " + name);
    lines.push_back("");
    lines.push_back(fmt::format("Not copied ({}):", notCopied.size()));
    for (const auto& name : notCopied)
        lines.push_back("  " + name + (failedFileName && name == *failedFileName ? "   <- failed here" : ""));

    const std::string text = fmt::format("{}", fmt::join(lines, "\n"));
    try {
        importpaths::writeWhole(path() / errorReportName, text);
    } catch (const std::exception& ex) {
        VLM_LOGE(fmt::format("Failed to write {}: {}", errorReportName, ex.what()));
        return;
    }
    // The report now tells how the import ended.
    std::error_code ec;
    std::filesystem::remove(path() / inProgressMarker, ec);
}

} // namespace vlm
