/*
 * Manages pairs of audio file and JSON sidecar in one folder, and decides which audio counts as a
 * track. That decision lives in a map shared by the whole process, keyed by path and tied to the
 * file's identity on disk. unplayableReason fills the map by probing and setAside by decree;
 * existingAudio, loadAll and unplayableTracks take their answer from it, so a refusal reaches
 * every store over the same path at once.
 */
#include "Music/MusicStore.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/PlayableAudio.h"
#include "TYHelpers/RegularFile.h"
#include "TYHelpers/DataHelpers.h"
#include "VLMAPI/JsonCoding.h"
#include "VLMHelpers/PhotoHelpers.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace vlm {
namespace {

namespace fs = std::filesystem;

// 1,048,576 bytes; a larger sidecar is treated as absent instead of being read into memory.
constexpr std::uintmax_t kMaxSidecarBytes = 1 << 20;

// Shared by reading and writing, so the two cannot drift apart.
JsonCoding sidecarCoding() { return {KeyStyle::asIs, DateStyle::iso8601}; }

// What the process has found of each audio file, as it was on disk when looked at (a file replaced under its name
// is another): every store over a folder shares it, so a file is probed (and a failure logged) once, however many
// projects ask.
struct Verdict {
    FileIdentity identity;
    // Empty means the file was probed and can be played, which differs from having no verdict yet.
    std::optional<std::string> problem;
};
struct Verdicts {
    std::mutex mutex;
    std::map<fs::path, Verdict> byFile;
};
// Lets different spellings such as "music/./a.m4a" and "music/a.m4a" share one verdict. The change
// is purely textual: symbolic links are not resolved.
fs::path fileOf(const fs::path& audio) { return audio.lexically_normal(); }
Verdicts& verdicts() {
    static Verdicts all;
    return all;
}

std::optional<FileIdentity> identityOf(const fs::path& audio) {
    std::error_code error;
    const auto file = openRegularFile(audio, error);
    return file ? fileIdentity(file->fd.get()) : std::nullopt;
}

} // namespace

// A key that would need altering is refused, not converted, so the conversion cannot fold two keys
// into one file name.
bool MusicStore::isSafeKey(const std::string& key) {
    return !key.empty() && key != "." && key != ".." && safeFilename(key) == key;
}

std::set<std::string> MusicStore::storedKeys() const {
    std::set<std::string> keys;
    std::error_code ec;
    fs::directory_iterator it(m_folder, ec);
    if (ec)
        return keys;
    // An error midway ends the loop, and the keys read so far are returned.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        // The length test drops a file named just ".json", whose key would be empty.
        if (name.size() > 5 && name.ends_with(".json"))
            keys.insert(name.substr(0, name.size() - 5));
    }
    return keys;
}

fs::path MusicStore::audioURL(const std::string& key) const { return m_folder / (key + ".m4a"); }

bool MusicStore::hasAudio(const std::string& key) const {
    std::error_code ec;
    return isSafeKey(key) && fs::is_regular_file(audioURL(key), ec);
}

std::optional<fs::path> MusicStore::existingAudio(const std::string& key) const {
    // Both tests are needed: unplayableReason also answers none for a file that is not there.
    if (!hasAudio(key) || unplayableReason(key))
        return std::nullopt;
    return audioURL(key);
}

std::optional<std::string> MusicStore::unplayableReason(const std::string& key) const {
    if (!isSafeKey(key))
        return std::nullopt;
    const fs::path audio = audioURL(key);
    // Taken before the probe: if the file is replaced meanwhile, the verdict is stored under the
    // old identity and the next call probes again.
    const auto identity = identityOf(audio);
    if (!identity)
        return std::nullopt;
    auto& all = verdicts();
    // Stays locked during the probe, so two threads do not probe the same file twice; questions
    // about other files wait as well.
    std::lock_guard lock(all.mutex);
    if (const auto it = all.byFile.find(fileOf(audio)); it != all.byFile.end() && it->second.identity == *identity)
        return it->second.problem;
    auto problem = unplayableAudio(audio);
    if (problem)
        VLM_LOGW("Music file " + audio.filename().string() + " cannot be played, so it is no track: " + *problem);
    all.byFile[fileOf(audio)] = {*identity, problem};
    return problem;
}

std::vector<std::string> MusicStore::unplayableTracks() const {
    std::vector<std::string> tracks;
    // Walks the sidecars, so audio without one is not reported. When the sidecar cannot be used,
    // the key stands in for the title.
    for (const auto& key : storedKeys()) {
        const auto why = unplayableReason(key);
        if (!why)
            continue;
        const auto variant = sidecar(key);
        tracks.push_back((variant ? variant->title : key) + " (" + key + ".m4a): " + *why);
    }
    return tracks;
}

bool MusicStore::setAside(const fs::path& audio, const std::string& why) {
    const auto identity = identityOf(audio);
    if (!identity)
        return false;
    const std::string problem = "the render service refused it: " + why;
    VLM_LOGW("Music file " + audio.filename().string() + " set aside, no track until it is replaced: " + problem);
    auto& all = verdicts();
    std::lock_guard lock(all.mutex);
    // Replaces an earlier verdict of playable; unplayableReason then returns this text without
    // probing while the identity matches.
    all.byFile[fileOf(audio)] = {*identity, problem};
    return true;
}

std::optional<MusicVariant> MusicStore::sidecar(const std::string& key) const {
    if (!isSafeKey(key))
        return std::nullopt;
    const fs::path file = m_folder / (key + ".json");
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxSidecarBytes || ec)
        return std::nullopt;
    const auto text = readTextFile(file);
    if (!text)
        return std::nullopt;
    try {
        auto variant = MusicVariant::fromJson(nlohmann::json::parse(*text), sidecarCoding());
        // A record copied under another name would otherwise describe the wrong audio. A record
        // without a checksum has no key and fails here too.
        if (variant.fileKey() != key)
            return std::nullopt;
        return variant;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<MusicVariant> MusicStore::loadAll() const {
    std::vector<MusicVariant> out;
    for (const auto& key : storedKeys()) {
        if (!existingAudio(key))
            continue;
        auto variant = sidecar(key);
        // Variants marked missing are not offered for new choices, yet existingAudio still finds
        // their audio for renders that already use them.
        if (!variant || variant->missingSince)
            continue;
        out.push_back(std::move(*variant));
    }
    return out;
}

void MusicStore::writeSidecar(const MusicVariant& variant) const {
    const auto key = variant.fileKey();
    if (!key)
        return;
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    try {
        // Thrown inside the try so that an unusable key is logged like any other failure.
        if (!isSafeKey(*key))
            throw std::runtime_error("unusable file key");
        const std::string text = variant.toJson(sidecarCoding()).dump(2);
        writeFileAtomically(m_folder / (*key + ".json"), QByteArray::fromStdString(text));
    } catch (const std::exception& e) {
        VLM_LOGE("Failed writing music sidecar for " + variant.slug + "/" + variant.name + ": " + e.what());
    }
}

void MusicStore::install(const fs::path& downloadedFile, const std::string& key) const {
    if (!isSafeKey(key))
        throw std::invalid_argument("unusable music file key");
    std::error_code ec;
    // Errors here and in the removal are ignored because the rename reports what matters. A rename
    // cannot cross file systems, so the download must lie on the folder's own.
    fs::create_directories(m_folder, ec);
    fs::remove(audioURL(key), ec);
    fs::rename(downloadedFile, audioURL(key)); // throws, leaving the download where it was
}

void MusicStore::remove(const std::string& key) const {
    if (!isSafeKey(key))
        return;
    std::error_code ec;
    // Audio first: if the work stops in between, the remaining sidecar still lists the key and a
    // later sync can finish the job.
    fs::remove(audioURL(key), ec);
    fs::remove(m_folder / (key + ".json"), ec);
}

} // namespace vlm
