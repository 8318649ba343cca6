// The one table from the interface's symbol names ("gearshape.2", "eye", "star.circle", ...) to icons of
// Debian's Breeze icon theme (breeze-icon-theme, LGPL-3+), resolved to files under /usr/share/icons/breeze
// once per name. Any view that draws a symbol asks here. Main thread.
#pragma once

#include <QString>

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm::symbolIcons {

// Symbol name and Breeze icon name, every symbol the shell draws.
const std::vector<std::pair<std::string_view, std::string_view>>& table();
// The theme's icon name for a symbol; empty for an unknown symbol.
std::string_view themeName(std::string_view symbol);
// The icon file (22 px, else any size), empty when the theme lacks it.
std::filesystem::path file(std::string_view symbol, const std::filesystem::path& themeRoot = "/usr/share/icons/breeze");
// A file URL for QML, empty when there is none.
QString url(const QString& symbol);

} // namespace vlm::symbolIcons
