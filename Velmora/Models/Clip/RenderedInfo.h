// The rendered-information record lives with the project's sources; kept here for includes that look for it
// beside the clip model.
#pragma once

#include "Velmora/Models/Project/RenderedInfo.h"
