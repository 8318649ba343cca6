// What the booking coordinator needs of the owner of the loaded projects: the list, and merging projects
// that turn out to be one jump. The project list implements it.
#pragma once

#include "Velmora/Models/Project/Project.h"

#include <vector>

namespace vlm {

class ProjectListing {
public:
    virtual ~ProjectListing() = default;
    // The loaded projects in list order.
    virtual std::vector<ProjectRef> projects() const = 0;
    // None of them approved, no camera type twice, manual stills at most once.
    virtual bool canMerge(const std::vector<ProjectRef>& projects, const ProjectRef& with) const = 0;
    // Replaces the projects by one built from their sources; the given ones are deleted.
    virtual void merge(const std::vector<ProjectRef>& projects) = 0;
};

} // namespace vlm
