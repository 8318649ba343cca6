#include "TYTime/TYTime.h"

// Everything is in the header; this file gives the package its library.
