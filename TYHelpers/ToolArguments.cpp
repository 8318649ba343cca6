/*
 * Walks a command line from left to right and tests whatever looks like an option against a table
 * of accepted ones. The first entry that matches decides whether the argument stands alone,
 * carries its value after "=", or uses up the argument behind it. Nothing is stored or converted:
 * the caller gets an exit code, or leave to go on and read the arguments itself.
 */
#include "TYHelpers/ToolArguments.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace vlm::tools {

namespace {

enum class Match { none, flag, value, inline_ };

Match match(std::string_view argument, const Option& option) {
    const auto name = option.name;
    // Qt's "-platform" is "--platform" too.
    if (name.size() > 1 && name[1] != '-' && argument.starts_with("--"))
        argument.remove_prefix(1);
    if (name.ends_with('*'))
        return argument.starts_with(name.substr(0, name.size() - 1)) ? Match::inline_ : Match::none;
    // The "=" stays part of the comparison, so "--rounds=" accepts "--rounds=5" and refuses a bare
    // "--rounds".
    if (name.ends_with('='))
        return argument.starts_with(name) ? Match::inline_ : Match::none;
    if (argument == name)
        return option.takesValue ? Match::value : Match::flag;
    // "--camera=handcam" for an option that takes a value.
    if (option.takesValue && argument.size() > name.size() && argument.starts_with(name) &&
        argument[name.size()] == '=')
        return Match::inline_;
    return Match::none;
}

int refuse(std::string_view usage, const std::string& why) {
    std::fprintf(stderr, "%s\n%.*s\n", why.c_str(), int(usage.size()), usage.data());
    return 2;
}

} // namespace

std::optional<int> checkArguments(int argc, const char* const* argv, std::string_view usage,
                                  std::span<const Option> options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::printf("%.*s\n", int(usage.size()), usage.data());
            return 0;
        }
        if (argument == "--")
            return std::nullopt;
        // A lone "-" and numbers such as "-.5" are positional. The cast is needed because isdigit
        // is undefined for negative char values.
        const bool looksLikeOption = argument.size() > 1 && argument[0] == '-' &&
                                     !std::isdigit(static_cast<unsigned char>(argument[1])) &&
                                     argument[1] != '.';
        if (!looksLikeOption)
            continue;
        Match found = Match::none;
        for (const auto& option : options)
            if ((found = match(argument, option)) != Match::none)
                break;
        if (found == Match::none)
            return refuse(usage, "unknown option: " + std::string(argument));
        // The increment steps over the value, so it is not tested as an option itself: in
        // "--camera --help" the second word is the camera's value. When the option comes last, i
        // reaches argc and the command line is refused.
        if (found == Match::value && ++i >= argc)
            return refuse(usage, "option " + std::string(argument) + " needs a value");
    }
    return std::nullopt;
}

std::optional<int> checkArguments(int argc, const char* const* argv, std::string_view usage,
                                  std::initializer_list<Option> options) {
    // The list's array lives until the caller's full expression ends, which is long enough for
    // this span.
    return checkArguments(argc, argv, usage, std::span<const Option>(options.begin(), options.size()));
}

std::span<const Option> qtApplicationOptions() {
    // QGuiApplication's own, the X11 platform's -display and -geometry, and the QML debugger's.
    static constexpr Option options[] = {
        {"-platform", true},        {"-platformpluginpath", true},
        {"-platformtheme", true},   {"-plugin", true},
        {"-qwindowgeometry", true}, {"-qwindowicon", true},
        {"-qwindowtitle", true},    {"-reverse"},
        {"-session", true},         {"-display", true},
        {"-geometry", true},        {"-style", true},
        {"-qmljsdebugger="},
    };
    // The span points into the static array, so it stays valid after the return.
    return options;
}

} // namespace vlm::tools
