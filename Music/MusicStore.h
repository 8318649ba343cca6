// The music folder: "<key>.m4a" (the audio as downloaded) and "<key>.json" (the catalogue record, camel-case
// keys, ISO 8601 dates) per file key. Stateless apart from the folder's location and what the process has found
// of its audio files (whether each, as it is on disk, can be played); safe from any thread, since files are
// replaced whole.
#pragma once

#include "Music/MusicLibrary.h"
#include "Music/MusicProvider.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vlm {

class MusicStore : public MusicFiles {
public:
    explicit MusicStore(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    const std::filesystem::path& folder() const { return m_folder; }

    // The variants offered for new choices: audio present and playable, sidecar decodes and matches its key, not
    // missing.
    std::vector<MusicVariant> loadAll() const override;
    std::vector<MusicGroup> loadGroups() const { return MusicLibrary::grouped(loadAll()); }
    // Keys with a sidecar; empty when the folder cannot be listed.
    std::set<std::string> storedKeys() const;
    // "<key>.m4a" when it is there and is a track: it can be played and was not set aside.
    std::optional<std::filesystem::path> existingAudio(const std::string& key) const override;
    std::filesystem::path audioURL(const std::string& key) const;
    // Whether "<key>.m4a" is there, playable or not (the downloader's question).
    bool hasAudio(const std::string& key) const;
    // Why "<key>.m4a", which is there, is no track (it cannot be played, or the render service refused it); none
    // when it is one or is not there. A file is looked at once as it is on disk (the look is logged when it fails);
    // a new download under the name is looked at again.
    std::optional<std::string> unplayableReason(const std::string& key) const override;
    // The audio files here that are no track, each "<title> (<key>.m4a): <why>", in key order.
    std::vector<std::string> unplayableTracks() const;
    // The render service refused `audio`: as it is on disk now it is no track, until it is replaced. Logged; false
    // when there is no such file.
    static bool setAside(const std::filesystem::path& audio, const std::string& why);
    std::optional<MusicVariant> sidecar(const std::string& key) const;
    // Logged, never thrown; a variant without checksum is ignored.
    void writeSidecar(const MusicVariant& variant) const;
    // Moves the download into place as "<key>.m4a"; throws when the move fails.
    void install(const std::filesystem::path& downloadedFile, const std::string& key) const;
    void remove(const std::string& key) const;

    // A key names files in the folder only when it is already file-safe.
    static bool isSafeKey(const std::string& key);

private:
    std::filesystem::path m_folder;
};

} // namespace vlm
