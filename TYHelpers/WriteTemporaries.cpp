#include "TYHelpers/WriteTemporaries.h"

namespace vlm {

namespace {
bool allOf(std::string_view text, bool (*accepts)(char)) {
    for (const char c : text)
        if (!accepts(c))
            return false;
    return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
} // namespace

bool isWriteTemporaryName(std::string_view name) {
    if (name.size() < 3 || name.front() != '.')
        return false;
    if (name.ends_with(".part"))
        name.remove_suffix(5);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < 2)
        return false;
    const auto suffix = name.substr(dot + 1);
    if (suffix.starts_with("tmp-"))
        return suffix.size() > 4 && allOf(suffix.substr(4), isDigit);
    return suffix.size() == 6 && allOf(suffix, isAlnum);
}

int removeWriteTemporaries(const std::filesystem::path& folder, std::string_view prefix) {
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        std::error_code typeError;
        if (!name.starts_with(prefix) || !isWriteTemporaryName(name) || !it->is_regular_file(typeError))
            continue;
        std::error_code removeError;
        if (std::filesystem::remove(it->path(), removeError))
            ++removed;
    }
    return removed;
}

int removeWriteTemporariesOf(const std::filesystem::path& file) {
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return removeWriteTemporaries(folder, '.' + file.filename().string() + ".");
}

} // namespace vlm
