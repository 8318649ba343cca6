/*
 * Keeps each value in a function-local static, with the suffix built from the name, so a missing
 * "BuildName" stops the process at the first call of either.
 */
#include "Velmora/Models/Config/Config.h"

#include "TYHelpers/Bundle.h"
#include "TYHelpers/LogFatalError.h"
#include "VLMAPI/DataFolders.h"

namespace vlm {

const std::string& Config::buildName() {
    static const std::string name = [] {
        auto value = Bundle::main().string("BuildName");
        if (!value)
            logFatalError("No build name");
        return *value;
    }();
    return name;
}

const std::string& Config::buildSuffix() {
    static const std::string suffix = suffixFor(buildName());
    return suffix;
}

const std::filesystem::path& Config::debugScreenshots() {
    // Only the path is put together here; nothing creates the folder.
    static const std::filesystem::path folder = DataFolders::velmora() / "debugScreenshots";
    return folder;
}

} // namespace vlm
