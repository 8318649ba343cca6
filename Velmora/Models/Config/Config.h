// Process-wide values of the build: its name (the "BuildName" property beside the programs), the suffix that
// keeps the backup folders of test builds apart from production ("" for "Production"), and the folder of
// debugging screenshots. Each computed once on first use; any thread.
#pragma once

#include <filesystem>
#include <string>

namespace vlm {

struct Config {
    // Stops the process with "No build name" when the property is missing.
    static const std::string& buildName();
    static const std::string& buildSuffix();
    static const std::filesystem::path& debugScreenshots();
    // The rule behind buildSuffix.
    static std::string suffixFor(const std::string& buildName) { return buildName == "Production" ? "" : buildName; }
};

} // namespace vlm
