// The application's properties in place of a bundle's information property list: read from
// "velmora.properties.json" beside the executable (CFBundleIdentifier, CFBundleName, versions, "ServerURL",
// "BuildName", "DistributionVariant"). Immutable once made; safe to read from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

class Bundle {
public:
    enum class Key { shortVersionString, version, name, displayName, id };
    static std::string_view keyText(Key key);
    // Exactly one of the five key texts (case-sensitive), else nothing.
    static std::optional<Key> keyFromText(std::string_view text);

    static constexpr const char* propertiesFileName = "velmora.properties.json";

    Bundle() = default;
    // info: the property table (a JSON object); executable: absent for a bundle without one.
    Bundle(nlohmann::json info, std::optional<std::filesystem::path> executable);
    // Reads the properties file; a missing or unreadable file gives a bundle with an empty table.
    static Bundle fromPropertiesFile(const std::filesystem::path& file,
                                     std::optional<std::filesystem::path> executable);

    // The running program's bundle. In a service it carries the service's own identifier and name.
    static const Bundle& main();
    // The application's bundle (its identifier names the data folders); the same as main() in velmora.
    static const Bundle& application();
    // Called first thing in a service's main(): main() becomes "<application id>.<name>" named `name`.
    static void useServiceIdentity(const std::string& name);

    std::optional<nlohmann::json> operator[](Key key) const { return value(keyText(key)); }
    std::optional<nlohmann::json> value(std::string_view key) const;
    // The value when it is a string.
    std::optional<std::string> string(std::string_view key) const;

    std::optional<std::string> identifier() const { return string(keyText(Key::id)); }
    // Display name if present, else name.
    std::optional<std::string> appName() const;
    // "<short version> (<version>)", absent when either is missing.
    std::optional<std::string> appVersion() const;
    // Modification time of the executable; absent when there is none or it cannot be read.
    std::optional<std::chrono::system_clock::time_point> buildDate() const;
    const std::optional<std::filesystem::path>& executablePath() const { return m_executable; }
    const nlohmann::json& infoDictionary() const { return m_info; }

    // $XDG_DATA_HOME (or ~/.local/share) / <identifier, or the process name without one>.
    std::filesystem::path dataFolder() const;

private:
    nlohmann::json m_info = nlohmann::json::object();
    std::optional<std::filesystem::path> m_executable;
};

// The running process's name (the executable's file name).
std::string processName();
// $HOME, or the temporary folder when there is none.
std::filesystem::path homeFolder();

} // namespace vlm

namespace vlm {
// The folder that holds the application's data; tests get a fresh temporary folder.
struct DataFolderKey {
    using Value = std::filesystem::path;
    static Value liveValue() { return Bundle::application().dataFolder(); }
    static Value previewValue() { return Bundle::application().dataFolder(); }
    static Value testValue();
};
} // namespace vlm
