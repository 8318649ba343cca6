// Where the API key is kept: never in the settings file, never in a log line. The live store is a file of
// mode 0600 in the application's configuration folder, written whole (temporary file, then rename).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vlm {

class ApiKeyStore {
public:
    virtual ~ApiKeyStore() = default;
    virtual std::optional<std::string> read() const = 0;
    // A present key replaces the stored one; an absent key removes it. Throws std::system_error.
    virtual void write(const std::optional<std::string>& key) = 0;
};

class FileApiKeyStore final : public ApiKeyStore {
public:
    explicit FileApiKeyStore(std::filesystem::path file) : m_file(std::move(file)) {}
    // $XDG_CONFIG_HOME (or ~/.config) / com.TessalySoftware.Velmora / "apiKey"
    static std::filesystem::path defaultFile();

    std::optional<std::string> read() const override;
    void write(const std::optional<std::string>& key) override;
    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_file;
};

} // namespace vlm
