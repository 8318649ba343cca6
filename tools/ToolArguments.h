// The command line of every developer tool and bench: "--help" or "-h" prints the tool's usage and ends it
// with 0; an option the tool does not know, or one left without its value, ends it with the usage on stderr
// and 2, before it writes, imports or runs anything. Positional arguments stay the tool's own ("--" ends the
// options;
// "-5" is a number, not an option).
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

namespace vlm::tools {

struct Option {
    // "--camera"; "--rounds=" takes its value in the same argument only; "--benchmark_*" stands for any
    // option with that beginning (flags a library reads itself).
    std::string_view name;
    // The next argument is its value.
    bool takesValue = false;
};

// Nothing when the tool goes on; else the exit code to return at once.
std::optional<int> checkArguments(int argc, const char* const* argv, std::string_view usage,
                                  std::initializer_list<Option> options = {});

} // namespace vlm::tools
