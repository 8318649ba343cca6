// The application data folder ($XDG_DATA_HOME/com.TessalySoftware.Velmora, from DataFolderKey) and its
// subfolders. Reading a path creates nothing; the users create the folders they write to.
#pragma once

#include <filesystem>

namespace vlm {

struct DataFolders {
    static std::filesystem::path velmora();
    static std::filesystem::path identity() { return velmora() / "identity"; }
    static std::filesystem::path lessons() { return velmora() / "lessons"; }
    static std::filesystem::path accelerometerUploads() { return velmora() / "accelerometer_uploads"; }
    static std::filesystem::path posters() { return velmora() / "posters2"; }
    static std::filesystem::path rawFootageUploads() { return velmora() / "raw_footage_uploads"; }
    static std::filesystem::path music() { return velmora() / "music"; }

    // Creates the data folder with its parents and keeps it out of the user's backups.
    // Throws std::filesystem::filesystem_error.
    static void excludeAppDataFromBackup();
    // Marks an existing folder with a CACHEDIR.TAG, the tag that Linux backup tools skip.
    static void excludeFromBackup(const std::filesystem::path& folder);

    static constexpr const char* cacheDirTagName = "CACHEDIR.TAG";
    static constexpr const char* cacheDirTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";
};

} // namespace vlm
