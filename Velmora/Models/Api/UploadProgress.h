// The resumable state of one multipart upload, kept beside its source file as "<file>.upload.json". It holds
// the presigned part addresses (write credentials), so it is written whole with mode 0600 and accepted only
// for the very file whose path it records; a copy beside another file is discarded. Loading checks format
// version 2, age (at most 21,600 s) and the source file's size and modification date.
#pragma once

#include "Velmora/Models/Api/MimeType.h"
#include "Velmora/Models/Api/MultipartRecords.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vlm {

struct UploadProgress {
    static constexpr std::int64_t kCurrentVersion = 2;
    static constexpr double kMaxAgeSeconds = 21'600;
    // What the platform's distant past reads as, in seconds since 2001: a date that never validates.
    static constexpr double kDistantPast = -63'114'076'800.0;

    struct CompletedPart {
        std::int64_t partNumber = 0;
        std::string etag;
        bool operator==(const CompletedPart&) const = default;
    };

    std::int64_t version = kCurrentVersion;
    std::string uploadId;
    std::string key;
    std::string filename;
    MimeType mimeType = MimeType::videoMp4;
    MultipartService service = MultipartService::amazon;
    std::uint64_t fileSize = 0;
    double modificationDate = kDistantPast; // seconds since 2001-01-01T00:00:00Z, compared exactly
    std::uint64_t partSize = 0;
    std::string checksum;
    std::int64_t totalParts = 0;
    std::vector<MultipartInitiateResponse::PartURL> partUrls;
    std::vector<CompletedPart> completedParts;
    double timestamp = 0; // seconds since 2001
    std::filesystem::path sourcePath;

    // "<source path>.upload.json"
    static std::filesystem::path progressFilePath(const std::filesystem::path& sourcePath);

    struct Loaded;
    // Every problem is logged and the file deleted; never throws.
    static Loaded load(const std::filesystem::path& sourcePath);
    static std::optional<UploadProgress> from(const std::filesystem::path& sourcePath);

    bool validateSourceFile() const;
    // Throws std::filesystem::filesystem_error.
    void save() const;
    // Never fails; logs "Deleted upload progress file".
    void remove() const;
    std::set<std::int64_t> completedPartNumbers() const;

    nlohmann::json toJson() const;
    // Throws DecodingError.
    static UploadProgress fromJson(const nlohmann::json& json);

    // The part list fits the file: numbers 1 to ceil(fileSize / partSize), each once, none missing; completed
    // parts among them. Empty when it fits, else why not.
    std::optional<std::string> partsProblem() const;

    // Seconds since 2001 of a file's modification date; nothing when it cannot be read.
    static std::optional<double> modificationDateOf(const std::filesystem::path& path);
};

// What a load found: the record to continue, or the decodable record it threw away (its upload is still open
// at the web service, so the caller can abort it).
struct UploadProgress::Loaded {
    std::optional<UploadProgress> accepted;
    std::optional<UploadProgress> discarded;
};

// Number of parts a file of `size` bytes has at `partSize` (0 for an empty file).
std::uint64_t partCount(std::uint64_t size, std::uint64_t partSize);
// The part list of an upload of that size is exactly 1..partCount, each once; the problem when not.
std::optional<std::string> partListProblem(const std::vector<MultipartInitiateResponse::PartURL>& parts,
                                           std::uint64_t fileSize, std::uint64_t partSize);

} // namespace vlm
