/*
 * Recognises leftover temporary files by the form of their names, deletes them from a folder, and
 * creates the movie writer's own under a random free name. Both removers use one folder scan with
 * different name tests: one accepts several forms, the other ties the name to a single output. The
 * creator and the movie test share the suffix and letter-count constants, so a name made here is
 * recognised there.
 */
#include "TYHelpers/WriteTemporaries.h"

#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vlm {

namespace {
// True for empty text, so callers check the length themselves.
bool allOf(std::string_view text, bool (*accepts)(char)) {
    for (const char c : text)
        if (!accepts(c))
            return false;
    return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Removes the regular files in the folder whose names match; how many.
int removeFilesNamed(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& matches) {
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Errors on a single file have their own codes, so they do not end the scan; ec does, and
        // a folder that cannot be opened gives 0.
        std::error_code typeError;
        if (!matches(it->path().filename().string()) || !it->is_regular_file(typeError))
            continue;
        std::error_code removeError;
        if (std::filesystem::remove(it->path(), removeError))
            ++removed;
    }
    return removed;
}
} // namespace

bool isWriteTemporaryName(std::string_view name) {
    if (name.size() < 3 || name.front() != '.')
        return false;
    if (name.ends_with(".part"))
        name.remove_suffix(5);
    const auto dot = name.rfind('.');
    // At least one character must stand between the leading dot and the last one: ".Ab12Cd" is
    // refused, ".a.Ab12Cd" accepted.
    if (dot == std::string_view::npos || dot < 2)
        return false;
    const auto suffix = name.substr(dot + 1);
    // Tested first because "tmp-12" also has six characters, but its dash would fail the
    // letters-and-digits test.
    if (suffix.starts_with("tmp-"))
        return suffix.size() > 4 && allOf(suffix.substr(4), isDigit);
    return suffix.size() == 6 && allOf(suffix, isAlnum);
}

int removeWriteTemporaries(const std::filesystem::path& folder, std::string_view prefix) {
    return removeFilesNamed(folder, [prefix](const std::string& name) {
        // The prefix is compared with the whole name, so it has to include the leading dot to
        // match anything.
        return name.starts_with(prefix) && isWriteTemporaryName(name);
    });
}

namespace {
constexpr std::string_view kMovieSuffix = ".part";
constexpr std::size_t kUniqueLetters = 6;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::filesystem::path folderOf(const std::filesystem::path& file) {
    // A bare "a.mp4" has an empty parent path, which could not be opened as a folder.
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}
} // namespace

std::filesystem::path createMovieTemporary(const std::filesystem::path& movie) {
    const auto folder = folderOf(movie);
    const std::string stem = '.' + movie.filename().string() + '.';
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
    // Starts as EEXIST to enter the loop. A taken name leads to another try, up to 100, while a
    // different error ends the loop and is thrown.
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::string unique(kUniqueLetters, ' ');
        for (auto& c : unique)
            c = kLetters[letter(random)];
        auto temporary = folder / (stem + unique + std::string(kMovieSuffix));
        // Not mkstemp's 0600: the file is the movie once renamed, and a movie is the user's like any file they make.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // With O_EXCL, open succeeds only if it created the file, so two writers cannot get the
        // same name. The empty file stays behind to hold that name.
        if (fd >= 0) {
            ::close(fd);
            return temporary;
        }
        error = errno;
    }
    throw std::system_error(error, std::generic_category(), "cannot create a file in " + folder.string());
}

bool isMovieTemporaryOf(std::string_view name, std::string_view fileName) {
    if (!name.starts_with('.') || !name.ends_with(kMovieSuffix))
        return false;
    name.remove_prefix(1);
    name.remove_suffix(kMovieSuffix.size());
    if (!name.starts_with(fileName))
        return false;
    name.remove_prefix(fileName.size());
    // For "a.mp4", the name ".a.mp4.Ab12Cd.part" is down to ".Ab12Cd" here, the seven characters
    // required.
    return name.size() == kUniqueLetters + 1 && name.front() == '.' && allOf(name.substr(1), isAlnum);
}

int removeMovieTemporariesOf(const std::filesystem::path& movie) {
    return removeFilesNamed(folderOf(movie), [fileName = movie.filename().string()](const std::string& name) {
        return isMovieTemporaryOf(name, fileName);
    });
}

} // namespace vlm
