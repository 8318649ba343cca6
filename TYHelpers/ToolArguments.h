// The command line of every program of the tree (the application, the services, the test helpers, the tools
// and the benches): "--help" or "-h" prints the program's usage and ends it with 0; an option the program
// does not know, or one left without its value, ends it with the usage on stderr and 2, before it writes,
// imports, opens a window or serves anything. Positional arguments stay the program's own ("--" ends the
// options; "-5" is a number, not an option).
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace vlm::tools {

struct Option {
    // "--camera"; "--rounds=" takes its value in the same argument only; "--benchmark_*" stands for any
    // option with that beginning (flags a library reads itself). A name with a single dash ("-platform") is
    // also given with two, as Qt reads its own options.
    std::string_view name;
    // The next argument is its value.
    bool takesValue = false;
};

// Nothing when the program goes on; else the exit code to return at once.
std::optional<int> checkArguments(int argc, const char* const* argv, std::string_view usage,
                                  std::span<const Option> options);
std::optional<int> checkArguments(int argc, const char* const* argv, std::string_view usage,
                                  std::initializer_list<Option> options = {});

// The options Qt's application object takes out of the command line itself (-platform, -style, -reverse...),
// for a program that hands its command line to a QGuiApplication.
std::span<const Option> qtApplicationOptions();

} // namespace vlm::tools
