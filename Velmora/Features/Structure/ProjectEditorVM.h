// The model of the detail column's editor, made for a project each time the editor is opened; a model is never
// reused for a second opening. It lives in the Editor package.
#pragma once

#include "Velmora/Features/Editor/ProjectEditorVM.h"
