// The common headers plus the test framework's, for every test program. Not Qt's test library: it defines each
// program's own folders as macros that its headers read, so no one header would fit two programs.
#pragma once

#include "cmake/pch/Common.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
