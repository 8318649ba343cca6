#include "VLMAPI/Platform.h"

#include "TYHelpers/DataHelpers.h"

#include <fstream>
#include <sstream>

namespace vlm {

namespace {
std::string osReleaseValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}
} // namespace

std::string Platform::identifierFor(const Bundle& bundle) {
    std::string out = "linux";
    for (auto key : {Bundle::Key::shortVersionString, Bundle::Key::version})
        if (auto v = bundle[key]; v && v->is_string())
            out += ':' + v->get<std::string>();
    return out;
}

std::string Platform::osVersionFor(const std::string& osRelease) {
    std::string out = "linux";
    auto id = osReleaseValue(osRelease, "ID");
    auto version = osReleaseValue(osRelease, "VERSION_ID");
    for (auto& c : version)
        if (c == '.')
            c = ':';
    if (!id.empty())
        out += ":" + id;
    if (!version.empty())
        out += ":" + version;
    return out;
}

const std::string& Platform::identifier() {
    static const std::string value = identifierFor(Bundle::main());
    return value;
}

const std::string& Platform::osVersion() {
    static const std::string value = osVersionFor(readTextFile("/etc/os-release").value_or(""));
    return value;
}

} // namespace vlm
