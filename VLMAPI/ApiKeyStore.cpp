#include "VLMAPI/ApiKeyStore.h"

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
    auto temporary = m_file;
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot write the API key");
    ::fchmod(fd, 0600);
    const char* data = key->data();
    std::size_t left = key->size();
    while (left > 0) {
        auto n = ::write(fd, data, left);
        if (n < 0) {
            int err = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw std::system_error(err, std::generic_category(), "Cannot write the API key");
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(temporary.c_str(), m_file.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(err, std::generic_category(), "Cannot write the API key");
    }
}

} // namespace vlm
