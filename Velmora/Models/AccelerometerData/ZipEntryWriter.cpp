/*
 * Builds a one-entry archive through libzip, from zip_open to zip_close, under a handle that
 * discards the open archive when a step throws. Each failing step goes through fail(), which turns
 * libzip's error into a ZipWriteError, so a later step can rely on the earlier ones having worked.
 */
#include "Velmora/Models/AccelerometerData/ZipEntryWriter.h"

#include <zip.h>

#include <memory>

namespace vlm {

namespace {

struct DiscardArchive {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, DiscardArchive>;

[[noreturn]] void fail(const std::filesystem::path& archive, const std::string& step, zip_error_t* error) {
    const int code = zip_error_code_zip(error);
    // The text is built before zip_error_fini, which frees the string zip_error_strerror may have
    // allocated.
    const std::string text = "Cannot " + step + " " + archive.filename().string() + ": " + zip_error_strerror(error);
    zip_error_fini(error);
    throw ZipWriteError(text, code);
}

// Works on a copy because the other overload finishes the error it is given, while the original
// still belongs to the open archive.
[[noreturn]] void fail(const std::filesystem::path& archive, const std::string& step, zip_t* open) {
    zip_error_t copy;
    zip_error_init(&copy);
    zip_error_set(&copy, zip_error_code_zip(zip_get_error(open)), zip_error_code_system(zip_get_error(open)));
    fail(archive, step, &copy);
}

} // namespace

void writeSingleEntryZip(const std::filesystem::path& archive, const std::string& entryName, const std::string& bytes,
                         std::chrono::system_clock::time_point modified) {
    int code = 0;
    Archive zip(zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        fail(archive, "create", &error);
    }
    // The final 0 leaves the buffer with the caller. libzip reads it as late as zip_close, so
    // bytes must stay alive until then.
    zip_source_t* source = zip_source_buffer(zip.get(), bytes.data(), bytes.size(), 0);
    if (!source)
        fail(archive, "add an entry to", zip.get());
    const zip_int64_t index = zip_file_add(zip.get(), entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // Only a successful zip_file_add takes over the source.
        zip_source_free(source);
        fail(archive, "add an entry to", zip.get());
    }
    if (zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(zip.get(), static_cast<zip_uint64_t>(index),
                           std::chrono::system_clock::to_time_t(modified), 0) != 0)
        fail(archive, "set up the entry of", zip.get());
    // zip_close writes everything; on failure the archive is still open and discarded by the handle.
    if (zip_close(zip.get()) != 0)
        fail(archive, "write", zip.get());
    // A successful zip_close has already freed the archive, so the handle must let go or it would
    // be freed twice.
    zip.release();
}

} // namespace vlm
