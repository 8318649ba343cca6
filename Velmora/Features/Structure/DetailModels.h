// The models of the detail column's editor and review, one made for a project each time one of them is
// opened. Until the clip editor and the review panels exist they carry only their project (and the review
// its own booking-sheet flag); a model is never reused for a second opening.
#pragma once

#include "Velmora/Models/Project/Project.h"

#include <memory>

namespace vlm {

class ProjectEditorVM {
public:
    explicit ProjectEditorVM(ProjectRef project) : m_project(std::move(project)) {}
    const ProjectRef& project() const { return m_project; }

private:
    ProjectRef m_project;
};

class ProjectReviewVM {
public:
    explicit ProjectReviewVM(ProjectRef project) : m_project(std::move(project)) {}
    const ProjectRef& project() const { return m_project; }
    bool showBookingsSheet = false;

private:
    ProjectRef m_project;
};

} // namespace vlm
