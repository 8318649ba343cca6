/*
 * Builds the archive through two kinds of libzip callback source: a FileReader for each accepted
 * entry and one ArchiveWriter for the output. Adding an entry only registers its reader; the
 * content is opened, read and written during zip_close, which pulls from the readers and pushes to
 * the writer. The writer gathers everything in a temporary file and renames it over the
 * destination at commit, so a failure before that leaves an earlier archive alone. Once libzip has
 * made a source, its state object is deleted by its own ZIP_SOURCE_FREE command; if that creation
 * fails, zip deletes the object by hand.
 */
#include "Velmora/Models/Uploads/Zipper.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/DataHelpers.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace vlm {

ZipperFail::ZipperFail(const std::string& reason)
    : std::runtime_error(reason.empty() ? "Failed to create archive" : "Failed to create archive: " + reason) {}

namespace {

// Upper bound for one answer to ZIP_SOURCE_READ: 1 << 20 is 1,048,576 bytes.
constexpr std::uint64_t kPiece = 1 << 20;

// True for n == 0 as well. With n = 20 the first loop checks bytes 0 to 15 as two words and the
// second checks bytes 16 to 19.
bool allZero(const char* data, std::size_t n) {
    // Compare word-wise first; the tail byte-wise.
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= n; i += sizeof(std::uint64_t)) {
        std::uint64_t w;
        // Copied because data carries no alignment promise; reading it through a cast pointer
        // could be undefined behaviour.
        std::memcpy(&w, data + i, sizeof w);
        if (w)
            return false;
    }
    for (; i < n; ++i)
        if (data[i])
            return false;
    return true;
}

// The bytes of one file, read in order while the writer stores the entry. The size is fixed when the entry
// is added: a file that ends early fails the archive instead of storing a shorter entry.
struct FileReader {
    std::filesystem::path path;
    std::uint64_t size = 0;
    // Looked at when the entry is opened, which is how a cancellation gets through to a running
    // zip_close.
    CancellationToken token;
    int fd = -1;
    // Bytes handed out since the last open; it stays at or below size, which keeps size - done
    // from wrapping.
    std::uint64_t done = 0;
    zip_error_t error;

    // libzip drives the reader through this one function. A result of -1 means failure and the
    // details are then fetched with ZIP_SOURCE_ERROR, so error has to be filled before a failing
    // branch returns.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<FileReader*>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            if (self->token.isCancelled()) {
                zip_error_set(&self->error, ZIP_ER_CANCELLED, 0);
                return -1;
            }
            self->fd = ::open(self->path.c_str(), O_RDONLY | O_CLOEXEC);
            if (self->fd < 0) {
                zip_error_set(&self->error, ZIP_ER_OPEN, errno);
                return -1;
            }
            self->done = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // Bytes past the size recorded at add time are not asked for, so data appended later
            // is left out. For a size of 2.5 MiB and a larger buffer the answers are 1 MiB, 1 MiB
            // and 0.5 MiB; then want is 0, and the returned 0 tells libzip that the entry has
            // ended.
            const auto want = std::min<std::uint64_t>({len, kPiece, self->size - self->done});
            std::uint64_t got = 0;
            while (got < want) {
                const auto n = ::read(self->fd, static_cast<char*>(data) + got, want - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    zip_error_set(&self->error, ZIP_ER_READ, errno);
                    return -1;
                }
                if (n == 0)
                    break;
                got += std::uint64_t(n);
            }
            // The file is shorter than when it was added. The system error is 0 because no call
            // failed.
            if (got < want) {
                zip_error_set(&self->error, ZIP_ER_READ, 0);
                return -1;
            }
            self->done += got;
            return zip_int64_t(got);
        }
        case ZIP_SOURCE_CLOSE:
            if (self->fd >= 0)
                ::close(self->fd);
            self->fd = -1;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error);
            if (!st)
                return -1;
            zip_stat_init(st);
            // Stored data is as long as its source, so both sizes are equal; valid names the
            // fields libzip may rely on.
            st->size = self->size;
            st->comp_size = self->size;
            st->comp_method = ZIP_CM_STORE;
            st->encryption_method = ZIP_EM_NONE;
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, len);
        case ZIP_SOURCE_FREE:
            // Covers a source that is freed while still open.
            if (self->fd >= 0)
                ::close(self->fd);
            zip_error_fini(&self->error);
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// Where the archive goes: a hidden temporary file beside the destination, renamed into place on commit.
// Zero pieces are skipped with a seek, which leaves holes on file systems that have them.
struct ArchiveWriter {
    std::filesystem::path destination;
    std::filesystem::path temporary;
    int fd = -1;
    // Logical write offset, moved by skipped zeros and seeks as well as by writes; the
    // descriptor's own offset is not used.
    std::uint64_t position = 0;
    // Furthest position reached by a write, skipped zeros included; it becomes the length of the
    // file at commit.
    std::uint64_t end = 0;
    zip_error_t error;

    bool fail(int code, int sys = 0) {
        zip_error_set(&error, code, sys);
        return false;
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<ArchiveWriter*>(state);
        switch (cmd) {
        // libzip reads this pair of codes as "no archive yet" and with ZIP_CREATE starts an empty
        // one, even when the destination already holds a file.
        case ZIP_SOURCE_STAT:
            // A new archive: nothing to read.
            zip_error_set(&self->error, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE: {
            // In the destination's own folder, because rename cannot move a file between file
            // systems: out/a.zip is built as out/.a.zip.XXXXXX, with the X part filled in below.
            self->temporary = self->destination.parent_path() /
                              ('.' + self->destination.filename().string() + ".XXXXXX");
            std::string pattern = self->temporary.string();
            // mkostemp replaces the six X in place, so it needs a writable string. It creates the
            // file readable by its owner alone, hence the change of mode after it.
            self->fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (self->fd < 0) {
                zip_error_set(&self->error, ZIP_ER_TMPOPEN, errno);
                return -1;
            }
            ::fchmod(self->fd, 0644);
            // Keep the real name, which the later rename and unlink need.
            self->temporary = pattern;
            self->position = self->end = 0;
            return 0;
        }
        case ZIP_SOURCE_WRITE: {
            const char* bytes = static_cast<const char*>(data);
            // Only the position moves for zeros: at 4096, a zero buffer of 8192 bytes leads to
            // 12288 without a call to pwrite. A gap that was never written reads back as zeros.
            if (allZero(bytes, len)) {
                self->position += len;
            } else {
                std::uint64_t written = 0;
                while (written < len) {
                    // pwrite may take fewer bytes than offered, so each round continues at
                    // position + written. The position itself moves only once the whole buffer is
                    // out.
                    const auto n = ::pwrite(self->fd, bytes + written, len - written, off_t(self->position + written));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n < 0) {
                        zip_error_set(&self->error, ZIP_ER_WRITE, errno);
                        return -1;
                    }
                    written += std::uint64_t(n);
                }
                self->position += len;
            }
            // The larger of the two, because libzip may seek back to fill in a header: rewriting
            // 30 bytes at offset 0 must not shrink an end of 5000.
            self->end = std::max(self->end, self->position);
            return zip_int64_t(len);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &self->error);
            if (!args)
                return -1;
            // Seeking from the end uses the logical end, not the file's length, which can lag
            // behind after skipped zeros. With end 5000 and offset -22 the position becomes 4978.
            const zip_int64_t base = args->whence == SEEK_SET   ? 0
                                     : args->whence == SEEK_CUR ? zip_int64_t(self->position)
                                                                : zip_int64_t(self->end);
            // Tested while still signed; cast to unsigned, a negative sum would turn into a huge
            // offset.
            if (base + args->offset < 0) {
                zip_error_set(&self->error, ZIP_ER_INVAL, 0);
                return -1;
            }
            self->position = std::uint64_t(base + args->offset);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return zip_int64_t(self->position);
        case ZIP_SOURCE_COMMIT_WRITE:
            // The length covers a trailing hole; then flush and put the archive in place whole.
            if (::ftruncate(self->fd, off_t(self->end)) != 0 || ::fsync(self->fd) != 0) {
                zip_error_set(&self->error, ZIP_ER_WRITE, errno);
                return -1;
            }
            ::close(self->fd);
            // From here on ZIP_SOURCE_FREE must neither close this number again nor unlink the
            // file.
            self->fd = -1;
            if (::rename(self->temporary.c_str(), self->destination.c_str()) != 0) {
                zip_error_set(&self->error, ZIP_ER_RENAME, errno);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            // The unlink does not depend on fd, since a commit that fails at the rename has
            // already closed the descriptor but left the temporary file.
            if (self->fd >= 0)
                ::close(self->fd);
            self->fd = -1;
            ::unlink(self->temporary.c_str());
            return 0;
        case ZIP_SOURCE_REMOVE:
            ::unlink(self->destination.c_str());
            return 0;
        case ZIP_SOURCE_ACCEPT_EMPTY:
            // An empty list still makes an (empty) archive.
            return 1;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, len);
        case ZIP_SOURCE_FREE:
            // A descriptor still open here means the archive was neither committed nor rolled
            // back.
            if (self->fd >= 0) {
                ::close(self->fd);
                ::unlink(self->temporary.c_str());
            }
            zip_error_fini(&self->error);
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Listed as readable and seekable, as the writer requires; a new archive is never read.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK,
                                                  ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                                                  ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                                                  ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                                                  ZIP_SOURCE_REMOVE, ZIP_SOURCE_ACCEPT_EMPTY, ZIP_SOURCE_ERROR,
                                                  ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// Copies the text, which belongs to the error object, so callers must take it before
// zip_error_fini or zip_discard.
std::string errorText(zip_error_t* error) {
    const char* s = zip_error_strerror(error);
    return s ? s : "";
}

} // namespace

// Works part by part between slashes. A ".." is dropped, not resolved against the part before it:
// "C:\a\..\b//c.mp4" becomes "/a/../b//c.mp4" and then "a/b/c.mp4".
std::optional<std::string> Zipper::sanitisedLocation(const std::string& location) {
    std::string text = location;
    std::replace(text.begin(), text.end(), '\\', '/');
    // A drive letter ("C:") would make an absolute path on some unpackers.
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':')
        text.erase(0, 2);
    std::string out;
    std::size_t start = 0;
    // The <= gives a trailing slash or an empty text one last empty part, which is dropped below;
    // substr accepts a start equal to the size.
    while (start <= text.size()) {
        auto slash = text.find('/', start);
        if (slash == std::string::npos)
            slash = text.size();
        const auto part = text.substr(start, slash - start);
        // A part containing a NUL is dropped whole, as the name goes to libzip as a C string and
        // would end there.
        if (!part.empty() && part != "." && part != ".." && part.find('\0') == std::string::npos)
            out += (out.empty() ? "" : "/") + part;
        start = slash + 1;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

void Zipper::zip(const std::vector<Entry>& entries, const std::filesystem::path& destination,
                 CancellationToken token) {
    VLM_LOGI("Creating zip at " + destination.string());
    zip_error_t error;
    zip_error_init(&error);
    // On the heap, because libzip decides when the source, and with it this object, is released.
    auto* writer = new ArchiveWriter{destination, {}, -1, 0, 0, {}};
    zip_error_init(&writer->error);
    zip_source_t* target = zip_source_function_create(&ArchiveWriter::callback, writer, &error);
    if (!target) {
        zip_error_fini(&writer->error);
        delete writer;
        const auto text = errorText(&error);
        zip_error_fini(&error);
        throw ZipperFail(text);
    }
    zip_t* archive = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        // A failed open leaves the source with the caller; freeing it runs the callback that
        // deletes writer.
        zip_source_free(target);
        const auto text = errorText(&error);
        zip_error_fini(&error);
        throw ZipperFail(text);
    }
    zip_error_fini(&error);
    // Always throws, so nothing after a call to it runs. The reason is already a string of its own
    // when zip_discard frees the archive and its error.
    const auto discard = [&](const std::string& reason) {
        zip_discard(archive);
        throw ZipperFail(reason);
    };

    // One time stamp shared by all entries.
    const auto now = std::time(nullptr);
    std::size_t added = 0;
    for (const auto& entry : entries) {
        if (token.isCancelled()) {
            zip_discard(archive);
            throw CancellationError();
        }
        std::error_code ec;
        if (!std::filesystem::exists(entry.source, ec)) {
            VLM_LOGW("Skipping " + entry.location + " - file not found");
            continue;
        }
        const auto size = std::filesystem::file_size(entry.source, ec);
        // ec is tested first, because on failure file_size returns the largest possible value, not
        // 0.
        if (ec || size == 0) {
            VLM_LOGW("Skipping " + entry.location + " - invalid file size");
            continue;
        }
        const auto location = sanitisedLocation(entry.location);
        if (!location) {
            VLM_LOGW("Skipping " + entry.location + " - invalid location");
            continue;
        }
        VLM_LOGI("Adding: " + *location);
        // Takes the size measured above, which the reader then announces and enforces.
        auto* reader = new FileReader{entry.source, size, token, -1, 0, {}};
        zip_error_init(&reader->error);
        zip_error_t sourceError;
        zip_error_init(&sourceError);
        zip_source_t* source = zip_source_function_create(&FileReader::callback, reader, &sourceError);
        if (!source) {
            zip_error_fini(&reader->error);
            delete reader;
            const auto text = errorText(&sourceError);
            zip_error_fini(&sourceError);
            discard(text);
        }
        zip_error_fini(&sourceError);
        // Without an overwrite flag a name already present is refused. This can happen for
        // differing inputs: "a\b" and "a/b" both arrive as "a/b". On success the archive owns the
        // source; on failure it is still ours to free.
        const auto index = zip_file_add(archive, location->c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0 && zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_EXISTS) {
            // Two entries of one name would unpack as one: the first stays.
            zip_source_free(source);
            zip_error_clear(archive);
            VLM_LOGW("Skipping " + entry.location + " - duplicate location");
            continue;
        }
        if (index < 0) {
            zip_source_free(source);
            discard(errorText(zip_get_error(archive)));
        }
        ++added;
        // Sizes over 4 GiB are known from the source's stat, so the writer uses ZIP64 for this entry.
        if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0 ||
            zip_file_set_mtime(archive, zip_uint64_t(index), now, 0) != 0)
            discard(errorText(zip_get_error(archive)));
    }
    if (added == 0) {
        // The writer leaves no file for an archive without entries; an empty archive is its end record alone.
        zip_discard(archive);
        // The size is passed along explicitly because the array contains zero bytes, at which a
        // plain C string would end.
        static constexpr char kEmpty[22] = {'P', 'K', 5, 6};
        try {
            writeFileAtomically(destination, QByteArray(kEmpty, sizeof kEmpty));
        } catch (const std::exception& e) {
            throw ZipperFail(e.what());
        }
        return;
    }
    // The entries are written here, one after another, through their readers.
    if (zip_close(archive) != 0) {
        // A token cancelled by now decides the exception type, whatever made zip_close fail. A
        // failed close does not free the archive, so its text is read first and the archive
        // discarded after.
        const bool cancelled = token.isCancelled();
        const auto text = errorText(zip_get_error(archive));
        zip_discard(archive);
        if (cancelled)
            throw CancellationError();
        throw ZipperFail(text);
    }
}

} // namespace vlm
