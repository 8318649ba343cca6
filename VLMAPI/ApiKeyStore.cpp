#include "VLMAPI/ApiKeyStore.h"

#include "TYHelpers/AtomicFile.h"
#include "TYHelpers/Bundle.h"
#include "TYHelpers/DataHelpers.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;

fs::path FileApiKeyStore::defaultFile() {
    fs::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else
        base = homeFolder() / ".config";
    return base / Bundle::application().identifier().value_or("com.TessalySoftware.Velmora") / "apiKey";
}

std::optional<std::string> FileApiKeyStore::read() const {
    auto key = readTextFile(m_file);
    if (!key || key->empty())
        return std::nullopt;
    return key;
}

void FileApiKeyStore::write(const std::optional<std::string>& key) {
    if (!key) {
        std::error_code ec;
        fs::remove(m_file, ec);
        if (ec)
            throw std::system_error(ec, "Cannot remove the API key");
        return;
    }
    auto folder = m_file.parent_path();
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    try {
        writeFileWhole(m_file, *key, {0600, std::nullopt});
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "Cannot write the API key");
    }
}

} // namespace vlm
