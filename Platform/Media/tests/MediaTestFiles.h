// Fixture files shared by the media tests: written once per test run into one temporary folder.
#pragma once

#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace vlm::test {

inline const std::filesystem::path& mediaTestFolder() {
    static TempDir folder;
    return folder.path();
}

// The fixture named `name`, written from `spec` on first use.
inline std::filesystem::path mediaFixture(const std::string& name, const MediaFixtureSpec& spec) {
    static std::map<std::string, std::filesystem::path> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    auto path = mediaTestFolder() / (name + ".mp4");
    writeMediaFixture(path, spec);
    made.emplace(name, path);
    return path;
}

inline std::filesystem::path goproKarma() {
    return testdataDir() / "gopro" / "karma.mp4";
}
inline std::filesystem::path goproMax() {
    return testdataDir() / "gopro" / "max-heromode.mp4";
}

} // namespace vlm::test
