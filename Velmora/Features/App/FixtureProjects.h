// Made-up projects for screenshots, the start-up bench and trying the application on a seeded data folder:
// every list state, bookings paid and unpaid, favourites, filmers, both cameras and stills. Written to the
// projects folder of the dependency container. Main thread.
#pragma once

#include "Velmora/Models/Project/Project.h"

#include <vector>

namespace vlm::fixtureProjects {

// `count` projects, saved; the kinds repeat every eight projects.
std::vector<ProjectRef> write(int count);

} // namespace vlm::fixtureProjects
