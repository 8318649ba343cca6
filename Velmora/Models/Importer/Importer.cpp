/*
 * Sorts a selection into files or folders, filters it down to supported media and runs one
 * ImportFolder copy for the videos and one for the images. Loose files go straight to the doImport
 * that takes a list, while each directory first passes through the one that takes a folder, which
 * can fall back to a card's DCIM and checks the limits. Both routes meet in doSingleTypeImport,
 * which refuses clashing names, makes and shows the folder, awaits the copy and, on failure,
 * cleans up before it reports. Results map source paths to copied paths.
 */
#include "Velmora/Models/Importer/Importer.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/StringHelpers.h"
#include "TYHelpers/Utf8.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Importer/FileError.h"
#include "Velmora/Models/Importer/ImportPaths.h"

#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace vlm {

namespace {

// No path passes both this and isDirectory, which is what lets doImport tell a mixed selection. A
// missing path passes neither.
bool isFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto linkStatus = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(linkStatus))
        return false;
    // A folder reached through a link is a folder; any other link (a broken one too) is a file.
    if (std::filesystem::is_symlink(linkStatus))
        return !std::filesystem::is_directory(path, ec);
    return !std::filesystem::is_directory(linkStatus);
}

bool isDirectory(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

bool pathExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The error must not be null, since rethrowing a null pointer is undefined. A Fail for
// copyingFailed or fileCopyFailed therefore needs its underlying error.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

void merge(std::map<std::string, std::string>& into, const std::map<std::string, std::string>& from) {
    for (const auto& [source, copy] : from)
        into.emplace(source, copy); // an earlier entry wins
}

// Hidden footage is left out (a copy named with a dot would vanish from the folder's listing), but never
// without a word: "._" files of other systems and hidden clips alike are logged.
bool skippedAsHidden(const std::filesystem::path& path) {
    if (!path.filename().string().starts_with("."))
        return false;
    VLM_LOGI("Skipping hidden file " + path.string());
    return true;
}

// The UTF-8 sequence starting at `at`, or 0 bytes when the byte there starts none.
std::size_t validSequenceLength(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    // The lead byte only proposes a length. 0xC3 proposes 2, while a continuation byte such as
    // 0x80 proposes 0.
    const std::size_t n = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    // The proposed bytes must all be there and be valid: 0xE9 followed by "A" proposes 3 but gives
    // 0.
    return n > 0 && at + n <= text.size() && isValidUtf8(text.substr(at, n)) ? n : 0;
}

// Reads the setting on every call, so a change applies from the next check on.
int videoLimit() {
    return Defaults::allowLargeImport.read() ? Importer::maxLargeImportVideoFiles : Importer::maxVideoFiles;
}

} // namespace

Importer::Fail::Fail(Case c, std::exception_ptr underlying) : m_case(c), m_underlying(std::move(underlying)) {
    // The text is made once, after both members are set, so a limit it names is the one in force
    // when the error was created.
    m_what = description();
}

std::string Importer::Fail::description() const {
    switch (m_case) {
    case Case::copyingFailed:
    case Case::fileCopyFailed:
        return describe(m_underlying);
    case Case::selectionIsFilesAndDirectories:
        return "Please select either files, or directories";
    case Case::tooManyVideoFiles:
        return fmt::format("Too many video files. Maximum is {}", videoLimit());
    case Case::tooManyImageFiles:
        return fmt::format("Too many image files. Maximum is {}", maxImageFiles);
    case Case::duplicateFileNamesInMultipleFolders:
        return "Duplicate file names in multiple folders. Please import manually.";
    }
    return {};
}

// Both the progress and the displayer may be null and are tested before use. The displayer is a
// plain pointer used across awaits, so it has to outlive the import.
Importer::Importer(std::shared_ptr<TYProgress> progress, std::vector<std::filesystem::path> paths,
                   ShowsImportFolders* folderDisplayer)
    : m_progress(std::move(progress)), m_paths(std::move(paths)), m_folderDisplayer(folderDisplayer) {}

QCoro::Task<std::map<std::string, std::string>> Importer::doImport(CancellationToken token) {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> directories;
    for (const auto& path : m_paths) {
        if (isFile(path))
            files.push_back(path);
        if (isDirectory(path))
            directories.push_back(path);
    }
    // Refused before any folder is made, so a mixed selection leaves nothing behind.
    if (!files.empty() && !directories.empty()) {
        VLM_LOGE("Selection contains both files and directories");
        throw Fail(Fail::Case::selectionIsFilesAndDirectories);
    }
    if (!files.empty()) {
        std::vector<std::filesystem::path> supported;
        for (const auto& path : m_paths)
            if (importpaths::isSupported(path) && !skippedAsHidden(path))
                supported.push_back(path);
        // Loose files carry no folder to name a customer from, hence no placeholder. If no
        // supported file is left, the result is an empty map.
        co_return co_await doImport(supported, std::nullopt, token);
    }
    std::map<std::string, std::string> result;
    // Directories are imported one after another. An error in one ends the loop: later ones are
    // not started, and the folders already imported stay.
    for (const auto& path : m_paths)
        merge(result, co_await doImport(path, token));
    co_return result;
}

QCoro::Task<std::map<std::string, std::string>> Importer::doImport(const std::filesystem::path& folder,
                                                                   CancellationToken token) {
    if (!pathExists(folder)) {
        VLM_LOGE("Tried to import a non-existent directory: " + folder.string());
        co_return {};
    }
    if (!isDirectory(folder)) {
        VLM_LOGE("Tried to import a non-directory as a directory: " + folder.string());
        co_return {};
    }
    std::vector<std::filesystem::path> kept;
    // Hidden entries are asked for so that skippedAsHidden can log them. It is tested last, so
    // only regular files of a supported type are logged.
    for (const auto& entry : lsUnsorted(folder, ListOption::includeHidden)) {
        std::error_code ec;
        // This test follows links, so a linked clip in an ordinary folder is taken, unlike one on
        // a card.
        if (std::filesystem::is_regular_file(entry, ec) && importpaths::isSupported(entry) &&
            !skippedAsHidden(entry))
            kept.push_back(entry);
    }
    // A copied card: its camera files are taken as the card's would be, the customer named by the card's folder.
    auto named = folder.filename().empty() ? folder.parent_path() : folder;
    // DCIM is looked at only when the folder itself gave nothing to import.
    if (kept.empty()) {
        std::error_code ec;
        const bool isDCIM = named.filename() == "DCIM";
        const auto dcim = isDCIM ? named : named / "DCIM";
        // symlink_status does not follow links, so a DCIM that is itself a link is passed over, as
        // links are inside cardFiles.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(dcim, ec))) {
            for (const auto& file : importpaths::cardFiles(dcim))
                if (importpaths::isSupported(file))
                    kept.push_back(file);
            // cardFiles returns no particular order, and files are copied in list order. Whole
            // paths are compared, so the card's folders count as well as the file names.
            std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return text::finderLess(a.string(), b.string()); });
            if (!kept.empty())
                VLM_LOGI("Importing the camera card copied in " + folder.string());
            // The customer is named by the folder above DCIM: choosing "2-Smith/DCIM" moves up to
            // "2-Smith", which gives "Smith".
            if (isDCIM)
                named = named.parent_path();
        }
    }
    if (kept.empty()) {
        VLM_LOGI("Nothing to import in " + folder.string());
        co_return {};
    }
    // Throws before a folder is made or a byte is copied. Videos and images from the whole folder
    // are counted here, ahead of the split by type.
    checkLimits(kept);
    co_return co_await doImport(kept, placeholderCustomerName(named), token);
}

QCoro::Task<std::map<std::string, std::string>> Importer::doImport(const std::vector<std::filesystem::path>& files,
                                                                   std::optional<std::string> placeholderCustomerName,
                                                                   CancellationToken token) {
    std::vector<std::filesystem::path> videos;
    std::vector<std::filesystem::path> images;
    for (const auto& file : files) {
        // Each type gets an import folder of its own, so a mixed list makes two folders with the
        // same placeholder name, videos first. Files of neither type are dropped.
        if (isVideoFileType(file))
            videos.push_back(file);
        else if (isImageFileType(file))
            images.push_back(file);
    }
    std::map<std::string, std::string> result;
    if (!videos.empty())
        merge(result, co_await doSingleTypeImport(videos, placeholderCustomerName, token));
    // If this import throws, the map of the videos is lost to the caller, but their folder stays.
    if (!images.empty())
        merge(result, co_await doSingleTypeImport(images, placeholderCustomerName, token));
    co_return result;
}

QCoro::Task<std::map<std::string, std::string>> Importer::doSingleTypeImport(
    const std::vector<std::filesystem::path>& files, std::optional<std::string> placeholderCustomerName,
    CancellationToken token) {
    // All the files land in one flat folder, so equal names from different source folders would
    // collide. Videos and images are checked apart because they go to different folders.
    if (hasDuplicateFileNames(files))
        throw Fail(Fail::Case::duplicateFileNamesInMultipleFolders);

    auto folder = ImportFolder::make(std::move(placeholderCustomerName));
    if (m_folderDisplayer)
        m_folderDisplayer->add(folder);
    // Attached before the copy starts, because the copy adds its byte total to this progress as it
    // begins.
    if (m_progress)
        m_progress->addChild(folder->copyProgress());

    // co_await is not allowed inside a catch block, so the error is kept here and thrown again
    // once cleanUp has finished.
    std::exception_ptr error;
    std::map<std::string, std::string> result;
    try {
        result = co_await folder->copy(files, token);
        // Inside the try on purpose: an exception from here goes through cleanUp like a failed
        // copy.
        folder->writeMarker(false);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return result;

    co_await cleanUp(folder);
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        // A cancellation leaves unwrapped, so the caller can tell it from a Fail.
        throw;
    } catch (const FileError& e) {
        // Only this pair of domain and code becomes fileCopyFailed. Both cases keep the original
        // error, and the text of the Fail is taken from it.
        if (e.domain() == FileError::cocoaDomain && e.code() == FileError::writeUnknown) {
            VLM_LOGE(std::string("Failed to copy file: ") + e.what());
            throw Fail(Fail::Case::fileCopyFailed, error);
        }
        VLM_LOGE(std::string("Importing Failed, ") + e.what());
        throw Fail(Fail::Case::copyingFailed, error);
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Importing Failed, ") + e.what());
        throw Fail(Fail::Case::copyingFailed, error);
    } catch (...) {
        VLM_LOGE("Importing Failed, Unknown error");
        throw Fail(Fail::Case::copyingFailed, error);
    }
}

QCoro::Task<void> Importer::cleanUp(std::shared_ptr<ImportFolder> failedFolder) {
    if (!failedFolder)
        co_return;
    // Files are added to the folder as they land, so one entry is enough to keep the folder and
    // mark it as failed.
    if (!failedFolder->files().empty()) {
        failedFolder->markImportFailed();
        co_return;
    }
    if (m_folderDisplayer)
        m_folderDisplayer->remove(failedFolder);
    std::error_code ec;
    // Nothing landed, so the whole folder goes, along with any error report the copy wrote in it.
    // A failed removal is ignored, and the caller still gets the error of the import.
    std::filesystem::remove_all(failedFolder->path(), ec);
}

void Importer::checkLimits(const std::vector<std::filesystem::path>& files) {
    const auto videos = std::count_if(files.begin(), files.end(), [](const auto& p) {
        return isVideoFileType(p);
    });
    // A count equal to the limit passes; only one above it throws. The same holds for images.
    if (videos > videoLimit())
        throw Fail(Fail::Case::tooManyVideoFiles);
    const auto images = std::count_if(files.begin(), files.end(), [](const auto& p) {
        return isImageFileType(p);
    });
    if (images > maxImageFiles)
        throw Fail(Fail::Case::tooManyImageFiles);
}

std::optional<std::string> Importer::placeholderCustomerName(const std::filesystem::path& folder) {
    std::filesystem::path normalised = folder;
    if (!normalised.has_filename())
        normalised = normalised.parent_path(); // "Smith/" names Smith
    std::string stem = normalised.stem().string();
    QString lower = QString::fromStdString(stem).toLower();
    // A folder named only for its content says nothing about the customer, so its parent is used,
    // whole and not split at dashes: "2-Smith/Videos" gives "2-Smith".
    if (lower == "v" || lower == "videos" || lower == "video")
        return normalised.parent_path().filename().string();
    // Splits at every dash and takes the second part: "2-Smith-Jones" becomes "2", "Smith",
    // "Jones" and gives "Smith". Without a dash there is no name.
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto dash = stem.find('-', start);
        parts.push_back(stem.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    if (parts.size() >= 2)
        return parts[1];
    return std::nullopt;
}

namespace {

std::string foldedText(const std::string& text) {
    // Canonical decomposition splits an accented letter into its base and a combining mark, which
    // the loop can then drop.
    const QString decomposed = QString::fromStdString(text).normalized(QString::NormalizationForm_D);
    QString folded;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue; // diacritics
        // Canonical decomposition leaves full-width and half-width forms alone, so they are
        // replaced here: U+FF21 becomes a plain "A".
        if (c.decompositionTag() == QChar::Wide || c.decompositionTag() == QChar::Narrow) {
            folded += c.decomposition();
            continue;
        }
        folded += c;
    }
    // Case goes last, and recomposing gives one spelling to compare: "IMG_É.JPG" and "img_e.jpg"
    // both end as "img_e.jpg".
    return folded.toCaseFolded().normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace

// Bytes that are not UTF-8 (raw names from a card) stay as they are: decoded, each would become U+FFFD and
// names that differ only there would count as one.
std::string Importer::foldedFileName(const std::string& name) {
    // Valid stretches are folded and each invalid byte between them is copied as it is. For "A",
    // 0xFF, "B" the first run folds to "a", 0xFF is added, runStart moves to 2 and the last run
    // adds "b".
    std::string folded;
    std::size_t runStart = 0;
    std::size_t at = 0;
    while (at < name.size()) {
        if (const auto n = validSequenceLength(name, at)) {
            at += n;
            continue;
        }
        folded += foldedText(name.substr(runStart, at - runStart));
        folded += name[at];
        runStart = ++at;
    }
    // The loop folds a run only when it meets an invalid byte, so the tail, or the whole of a
    // valid name, is folded here.
    folded += foldedText(name.substr(runStart));
    return folded;
}

bool Importer::hasDuplicateFileNames(const std::vector<std::filesystem::path>& paths) {
    std::set<std::string> names;
    for (const auto& path : paths)
        names.insert(foldedFileName(path.filename().string()));
    // Names that fold alike share one entry, so the set is smaller than the list. The same path
    // given twice counts as a duplicate too; an empty list has none.
    return names.size() < paths.size();
}

} // namespace vlm
