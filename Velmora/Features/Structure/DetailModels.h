// The models of the detail column's editor and review.
#pragma once

#include "Velmora/Features/Structure/ProjectEditorVM.h"
#include "Velmora/Features/Structure/ProjectReviewVM.h"
