// The model of the detail column's editor, made for a project each time the editor is opened; a model is never
// reused for a second opening.
#pragma once

#include "Velmora/Models/Project/Project.h"

namespace vlm {

class ProjectEditorVM {
public:
    explicit ProjectEditorVM(ProjectRef project) : m_project(std::move(project)) {}
    const ProjectRef& project() const { return m_project; }

private:
    ProjectRef m_project;
};

} // namespace vlm
