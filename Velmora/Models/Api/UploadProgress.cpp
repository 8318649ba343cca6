/*
 * Stores and reloads the state of an upload so that it can go on after an interruption. save
 * writes the record as JSON beside the source file. load goes the other way: it decodes the text,
 * then checks version, age, path, part list and source file in that order, and deletes the
 * progress file at the first failure. A record that decodes but is refused goes back to the caller
 * separately, unless it names another source path. Times are seconds since 2001 throughout, so
 * stored and fresh values compare directly.
 */
#include "Velmora/Models/Api/UploadProgress.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Dependencies.h"

#include <fmt/format.h>

#include <sys/stat.h>

namespace vlm {

namespace fs = std::filesystem;

namespace {

// Seconds between 1970-01-01 and 2001-01-01.
constexpr double kReferenceOffset = 978'307'200.0;
// A progress file lists one address per 8 MiB; this is far beyond any file the application uploads.
constexpr std::size_t kMaxProgressFileBytes = 64u << 20;

// The line comes from the caller because __LINE__ expands where it is written; used in here, it
// would give the same number for every message.
void logLine(unsigned flag, const std::string& text, const char* function, int line) {
    vlm::log::write(flag, text, "UploadProgress.cpp", function, line);
}

double nowSince2001() {
    auto now = Dependencies::get<ClockKey>()->now();
    return std::chrono::duration<double>(now.time_since_epoch()).count() - kReferenceOffset;
}

// The error_code overload ignores a missing or undeletable file, so load can drop a bad record
// without an exception of its own.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

} // namespace

// += appends to the text of the path: "/a/clip.mp4" gives "/a/clip.mp4.upload.json". Keeping the
// source's extension stops clip.mp4 and clip.mov from sharing one progress file.
fs::path UploadProgress::progressFilePath(const fs::path& sourcePath) {
    fs::path p = sourcePath;
    p += ".upload.json";
    return p;
}

std::optional<double> UploadProgress::modificationDateOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Moves the Unix time to the 2001 epoch and keeps the fraction: 978,307,201 s and 500,000,000
    // ns give 1.5.
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9 - kReferenceOffset;
}

// Rounds up, so a shorter last part counts: 20 MiB at 8 MiB gives 3 parts, 16 MiB gives 2. A part
// size of 0 gives 0 instead of dividing by zero.
std::uint64_t partCount(std::uint64_t size, std::uint64_t partSize) {
    return partSize == 0 ? 0 : (size + partSize - 1) / partSize;
}

std::optional<std::string> partListProblem(const std::vector<MultipartInitiateResponse::PartURL>& parts,
                                           std::uint64_t fileSize, std::uint64_t partSize) {
    if (partSize == 0)
        return "part size 0";
    // The count is compared first. With the right count, every number in range and none repeated,
    // no number can be missing, so the loop needs no separate search for gaps. For 3 parts, the
    // numbers 1, 2, 2 fail as a duplicate.
    const std::uint64_t expected = partCount(fileSize, partSize);
    if (parts.size() != expected)
        return fmt::format("{} part addresses for {} parts", parts.size(), expected);
    // One slot more than there are parts lets the part number be the index; slot 0 stays unused.
    std::vector<bool> seen(expected + 1, false);
    for (const auto& p : parts) {
        if (p.partNumber < 1 || std::uint64_t(p.partNumber) > expected)
            return fmt::format("part number {} outside 1...{}", p.partNumber, expected);
        if (seen[std::size_t(p.partNumber)])
            return fmt::format("part number {} listed twice", p.partNumber);
        seen[std::size_t(p.partNumber)] = true;
    }
    return std::nullopt;
}

std::optional<std::string> UploadProgress::partsProblem() const {
    // The id becomes one path segment of the complete and abort addresses.
    if (uploadId.empty() || uploadId == "." || uploadId == "..")
        return "upload id is not a path segment";
    if (auto problem = partListProblem(partUrls, fileSize, partSize))
        return problem;
    // Has to come before the loop below, which uses totalParts as its upper limit: from here on it
    // equals the length of a list known to be exactly 1 to n.
    if (totalParts != std::int64_t(partUrls.size()))
        return "totalParts does not match the part list";
    std::set<std::int64_t> done;
    for (const auto& c : completedParts) {
        // insert reports false for a number already in the set, so a part completed twice is
        // refused with the same message as one out of range.
        if (c.partNumber < 1 || c.partNumber > totalParts || !done.insert(c.partNumber).second)
            return fmt::format("completed part {} not in the part list", c.partNumber);
    }
    return std::nullopt;
}

// The keys here must match those fromJson asks for, and both sides use the plain coding for the
// part addresses. A change to the stored form calls for a new kCurrentVersion, so that load
// discards older records.
nlohmann::json UploadProgress::toJson() const {
    auto coding = JsonCoding::plain();
    auto parts = nlohmann::json::array();
    for (const auto& p : partUrls)
        parts.push_back(p.toJson(coding));
    auto completed = nlohmann::json::array();
    for (const auto& c : completedParts)
        completed.push_back({{"partNumber", c.partNumber}, {"etag", c.etag}});
    nlohmann::json j = nlohmann::json::object();
    j["version"] = version;
    j["uploadId"] = uploadId;
    j["key"] = key;
    j["filename"] = filename;
    j["mimeType"] = mimeTypeStoredForm(mimeType);
    j["service"] = serviceText(service);
    j["fileSize"] = fileSize;
    j["modificationDate"] = modificationDate;
    j["partSize"] = partSize;
    j["checksum"] = checksum;
    j["totalParts"] = totalParts;
    j["partUrls"] = std::move(parts);
    j["completedParts"] = std::move(completed);
    j["timestamp"] = timestamp;
    j["sourcePath"] = sourcePath.string();
    return j;
}

UploadProgress UploadProgress::fromJson(const nlohmann::json& json) {
    JsonReader r(json, JsonCoding::plain(), "UploadProgress");
    // Reads as signed and refuses negatives before the cast; otherwise a stored -1 would become
    // 18,446,744,073,709,551,615 bytes.
    auto unsignedField = [&](const char* field) {
        auto v = r.required<std::int64_t>(field);
        if (v < 0)
            throw DecodingError(fmt::format("Negative value for key \"{}\"", field));
        return std::uint64_t(v);
    };
    UploadProgress p;
    p.version = r.required<std::int64_t>("version");
    p.uploadId = r.required<std::string>("uploadId");
    p.key = r.required<std::string>("key");
    p.filename = r.required<std::string>("filename");
    auto mime = mimeTypeFromStoredForm(r.required<std::string>("mimeType"));
    if (!mime)
        throw DecodingError("Cannot initialize MimeType from the stored value");
    p.mimeType = *mime;
    auto service = serviceFromText(r.required<std::string>("service"));
    if (!service)
        throw DecodingError("Cannot initialize Service from the stored value");
    p.service = *service;
    p.fileSize = unsignedField("fileSize");
    p.modificationDate = r.required<double>("modificationDate");
    p.partSize = unsignedField("partSize");
    p.checksum = r.required<std::string>("checksum");
    p.totalParts = r.required<std::int64_t>("totalParts");
    p.partUrls = r.required<std::vector<MultipartInitiateResponse::PartURL>>("partUrls");
    const auto& completed = r.requiredValue("completedParts");
    if (!completed.is_array())
        throw DecodingError("Expected an array for key \"completedParts\"");
    for (const auto& c : completed) {
        JsonReader cr(c, JsonCoding::plain(), "CompletedPart");
        p.completedParts.push_back({cr.required<std::int64_t>("partNumber"), cr.required<std::string>("etag")});
    }
    p.timestamp = r.required<double>("timestamp");
    auto path = r.required<std::string>("sourcePath");
    // save writes sourcePath as it stands, and a relative one would mean another file once the
    // working directory changed, so only paths from the root are accepted.
    if (path.empty() || path.front() != '/')
        throw DecodingError("sourcePath is not an absolute path");
    p.sourcePath = path;
    return p;
}

UploadProgress::Loaded UploadProgress::load(const fs::path& requested) {
    const fs::path file = progressFilePath(requested);
    std::error_code ec;
    // symlink_status looks at the entry itself, so a dangling link counts as present and goes on
    // to the read. With no entry there is nothing to log or delete, and both results stay empty.
    if (!fs::exists(fs::symlink_status(file, ec)))
        return {};
    UploadProgress record;
    try {
        auto text = readRegularFile(file, kMaxProgressFileBytes);
        if (!text)
            throw std::runtime_error("not a regular file");
        // The whole record is decoded before its version is looked at. One that lacks a required
        // field therefore ends in the catch below, with no record for the caller to abort.
        record = fromJson(nlohmann::json::parse(*text));
    } catch (const std::exception& e) {
        logLine(log::Error, std::string("Failed to load upload progress: ") + e.what(), "from(sourcePath:)", __LINE__);
        removeQuietly(file);
        return {};
    }
    // Moves the record out, so it must be the last use of it: each caller logs first and returns
    // the result at once.
    auto discard = [&]() -> Loaded {
        removeQuietly(file);
        return {std::nullopt, std::move(record)};
    };
    if (record.version != kCurrentVersion) {
        logLine(log::Info,
                fmt::format("Upload progress version {} doesn't match current {}, discarding", record.version,
                            kCurrentVersion),
                "from(sourcePath:)", __LINE__);
        return discard();
    }
    // A record exactly 21,600 s old still passes. With the clock at 100,000 the limit is 78,400: a
    // timestamp of 78,400 is kept, 78,399 is discarded.
    if (record.timestamp < nowSince2001() - kMaxAgeSeconds) {
        logLine(log::Info, "Upload progress is stale (>6 hours old), discarding", "from(sourcePath:)", __LINE__);
        return discard();
    }
    // The record holds write credentials for one file's upload: it serves that file and no other.
    if (record.sourcePath.lexically_normal() != requested.lexically_normal()) {
        logLine(log::Error, "Validation failed: source path mismatch", "from(sourcePath:)", __LINE__);
        logLine(log::Error, "Upload progress validation failed, discarding", "from(sourcePath:)", __LINE__);
        removeQuietly(file);
        // Unlike the other refusals of a decoded record, this one returns nothing in `discarded`,
        // so the caller is not led to abort an upload that belongs to another file.
        return {};
    }
    if (auto problem = record.partsProblem()) {
        logLine(log::Error, "Failed to load upload progress: " + *problem, "from(sourcePath:)", __LINE__);
        return discard();
    }
    if (!record.validateSourceFile()) {
        logLine(log::Error, "Upload progress validation failed, discarding", "from(sourcePath:)", __LINE__);
        return discard();
    }
    logLine(log::Info,
            fmt::format("Loaded existing upload progress: {}/{} parts completed", record.completedParts.size(),
                        record.totalParts),
            "from(sourcePath:)", __LINE__);
    return {std::move(record), std::nullopt};
}

// Drops the discarded record, though its file is already deleted; a caller that wants to abort the
// old upload has to use load.
std::optional<UploadProgress> UploadProgress::from(const fs::path& sourcePath) { return load(sourcePath).accepted; }

bool UploadProgress::validateSourceFile() const {
    std::error_code ec;
    if (!fs::exists(sourcePath, ec)) {
        logLine(log::Error, "Cannot validate: source file does not exist", "validateSourceFile()", __LINE__);
        return false;
    }
    auto size = fs::file_size(sourcePath, ec);
    if (ec || size != fileSize) {
        logLine(log::Error, "Validation failed: file size mismatch", "validateSourceFile()", __LINE__);
        return false;
    }
    auto date = modificationDateOf(sourcePath);
    // Exact comparison of doubles works because the same timestamp always converts to the same
    // value, and the JSON library writes doubles so that they parse back unchanged. Touching the
    // file without editing it is enough to end the resume.
    if (!date || *date != modificationDate) {
        logLine(log::Error, "Validation failed: modification date mismatch", "validateSourceFile()", __LINE__);
        return false;
    }
    logLine(log::Info, "Upload progress validation successful", "validateSourceFile()", __LINE__);
    return true;
}

// The target is derived from sourcePath, which must be set before the call and be the path later
// given to load.
void UploadProgress::save() const {
    const auto text = toJson().dump();
    // Written whole and readable by the owner alone: the part addresses are write credentials.
    writeFileAtomically(progressFilePath(sourcePath), QByteArray::fromStdString(text), 0600);
}

void UploadProgress::remove() const {
    removeQuietly(progressFilePath(sourcePath));
    logLine(log::Info, "Deleted upload progress file", "delete()", __LINE__);
}

// Returns the numbers in ascending order, with repeats folded into one.
std::set<std::int64_t> UploadProgress::completedPartNumbers() const {
    std::set<std::int64_t> out;
    for (const auto& c : completedParts)
        out.insert(c.partNumber);
    return out;
}

} // namespace vlm
