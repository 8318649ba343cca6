// Where the working data lives: the projects, imports and raw-footage upload folders under the data folder,
// each handed out by the dependency container behind a small provider. Providers only name a folder; they
// never create or check it. Immutable once made, so any thread may read them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace vlm {

class FolderProvider {
public:
    virtual ~FolderProvider() = default;
    virtual std::filesystem::path path() const = 0;
    // The path's text appended to `text`: for paths made for many files at once, without a copy of the path
    // and its parts for each.
    virtual void appendPathText(std::string& text) const { text += path().native(); }
};

class FixedFolderProvider final : public FolderProvider {
public:
    explicit FixedFolderProvider(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path path() const override { return m_path; }
    void appendPathText(std::string& text) const override { text += m_path.native(); }

private:
    std::filesystem::path m_path;
};

// Stands for a folder nobody provided: reading it is a programming error and stops the process.
class ThrowingFolderProvider final : public FolderProvider {
public:
    std::filesystem::path path() const override;
};

using FolderProviderRef = std::shared_ptr<const FolderProvider>;

namespace folders {
// The application's data folder ($XDG_DATA_HOME/<bundle id>).
const std::filesystem::path& dataFolder();
const std::filesystem::path& rawFootageUploads();
// Folders that ship with the programs for previews and tests; a missing one stops the process.
const std::filesystem::path& previewProjectsFolder();
const std::filesystem::path& testClipsFolder();
} // namespace folders

struct ProjectFolderProviderKey {
    using Value = FolderProviderRef;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

struct ImportFolderProviderKey {
    using Value = FolderProviderRef;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

struct RawFootageUploadsFolderProviderKey {
    using Value = FolderProviderRef;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

} // namespace vlm

#include "TYHelpers/Dependencies.h"

namespace vlm {
inline FolderProviderRef projectsFolder() { return Dependencies::get<ProjectFolderProviderKey>(); }
inline FolderProviderRef importsFolder() { return Dependencies::get<ImportFolderProviderKey>(); }
inline FolderProviderRef rawFootageUploadsFolder() { return Dependencies::get<RawFootageUploadsFolderProviderKey>(); }
} // namespace vlm
