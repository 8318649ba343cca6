// The model of the detail column's review, made for a project each time the review is opened; a model is never
// reused for a second opening.
#pragma once

#include "Velmora/Models/Project/Project.h"

namespace vlm {

class ProjectReviewVM {
public:
    explicit ProjectReviewVM(ProjectRef project) : m_project(std::move(project)) {}
    const ProjectRef& project() const { return m_project; }
    bool showBookingsSheet = false;

private:
    ProjectRef m_project;
};

} // namespace vlm
