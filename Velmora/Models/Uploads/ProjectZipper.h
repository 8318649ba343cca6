// Exports one project as a lesson package: a folder under the lessons folder with "package.zip" (the project
// file, every imported video per camera source, the still photos) and then "lesson.json". The upload queue
// takes a lesson folder only once "lesson.json" is there, so it never sees a half-written package.
#pragma once

#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Uploads/Zipper.h"

#include <QCoroTask>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

// what() is the case name the log line gives; description() the sentence for people.
class ProjectZipperNoVideoSources : public std::runtime_error {
public:
    ProjectZipperNoVideoSources() : std::runtime_error("noVideoSources") {}
    std::string description() const { return "No video sources found"; }
};

class ProjectZipper {
public:
    explicit ProjectZipper(ProjectRef project, std::filesystem::path lessonsFolder = {});

    // "<ID>.<yyyyMMdd_HHmmss>" in local time, fixed at first use.
    const std::string& name();
    std::filesystem::path folder() { return m_lessonsFolder / name(); }
    // The package's entries, read from the project now. Throws ProjectZipperNoVideoSources.
    std::vector<Zipper::Entry> entries() const;
    // Writes the package off the main thread, then the lesson record; logs the outcome, never throws.
    QCoro::Task<void> run();

private:
    ProjectRef m_project;
    std::filesystem::path m_lessonsFolder;
    std::optional<std::string> m_name;
};

} // namespace vlm
