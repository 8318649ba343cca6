#include "VLMAPI/DataFolders.h"

#include "TYHelpers/Bundle.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Dependencies.h"

#include <cerrno>
#include <system_error>

namespace vlm {

namespace fs = std::filesystem;

fs::path DataFolders::velmora() { return Dependencies::get<DataFolderKey>(); }

void DataFolders::excludeAppDataFromBackup() {
    fs::create_directories(velmora());
    excludeFromBackup(velmora());
}

void DataFolders::excludeFromBackup(const fs::path& folder) {
    if (!fs::is_directory(folder))
        throw fs::filesystem_error("Cannot exclude from backup", folder, std::make_error_code(std::errc::no_such_file_or_directory));
    auto tag = folder / cacheDirTagName;
    if (fs::exists(tag))
        return;
    // Written whole: a failed write leaves neither a half tag nor its temporary file behind.
    const std::string text =
        std::string(cacheDirTagSignature) + "\n" +
        "# This file is a cache directory tag created by Velmora.\n"
        "# For information about cache directory tags, see https://bford.info/cachedir/\n";
    writeFileAtomically(tag, QByteArray::fromStdString(text));
}

} // namespace vlm
