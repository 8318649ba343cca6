/*
 * Loads the program's properties from a JSON file beside the executable and answers questions
 * about its name, version, build date and data folder. The application's bundle is read once, on
 * first use. The main bundle is derived from it, with a service's own name and identifier once
 * useServiceIdentity has been called. One mutex guards this shared state, and references handed
 * out stay valid after a change of identity.
 */
#include "TYHelpers/Bundle.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <memory>
#include <random>
#include <vector>

#include <unistd.h>

namespace vlm {

namespace {

// The order must match the Key enumerators: keyText indexes this array by key, and keyFromText
// casts the index back.
constexpr std::array<std::string_view, 5> kKeyTexts = {
    "CFBundleShortVersionString", "CFBundleVersion", "CFBundleName", "CFBundleDisplayName", "CFBundleIdentifier"};

std::optional<std::filesystem::path> ownExecutable() {
    std::error_code ec;
    // On Linux this link points to the running program's file.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    return path;
}

struct MainBundles {
    std::mutex mutex;
    std::optional<Bundle> application;
    std::unique_ptr<Bundle> main;
    // Bundles handed out before a change of identity stay valid: callers may hold references.
    std::vector<std::unique_ptr<Bundle>> retired;
    std::optional<std::string> serviceName;

    // Callers must hold the mutex, as application() and main() do; the lazy fill below takes no
    // lock itself.
    const Bundle& app() {
        if (!application) {
            auto exe = ownExecutable();
            if (exe)
                application = Bundle::fromPropertiesFile(exe->parent_path() / Bundle::propertiesFileName, exe);
            else
                application = Bundle(nlohmann::json::object(), std::nullopt);
        }
        return *application;
    }
};

MainBundles& bundles() {
    // Never deleted, so references to the bundles still work while other static objects are
    // destroyed at exit.
    static MainBundles* b = new MainBundles();
    return *b;
}

} // namespace

std::string_view Bundle::keyText(Key key) { return kKeyTexts[static_cast<std::size_t>(key)]; }

std::optional<Bundle::Key> Bundle::keyFromText(std::string_view text) {
    for (std::size_t i = 0; i < kKeyTexts.size(); ++i)
        if (kKeyTexts[i] == text)
            return static_cast<Key>(i);
    return std::nullopt;
}

// Anything but a JSON object is replaced by an empty one, so lookups by key can rely on the type.
Bundle::Bundle(nlohmann::json info, std::optional<std::filesystem::path> executable)
    : m_info(info.is_object() ? std::move(info) : nlohmann::json::object()), m_executable(std::move(executable)) {}

Bundle Bundle::fromPropertiesFile(const std::filesystem::path& file, std::optional<std::filesystem::path> executable) {
    std::ifstream in(file);
    nlohmann::json info = nlohmann::json::object();
    // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
    // ends up as empty properties, the same as a file that cannot be opened.
    if (in)
        info = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!info.is_object())
        info = nlohmann::json::object();
    return Bundle(std::move(info), std::move(executable));
}

const Bundle& Bundle::application() {
    auto& b = bundles();
    std::lock_guard lock(b.mutex);
    return b.app();
}

const Bundle& Bundle::main() {
    auto& b = bundles();
    std::lock_guard lock(b.mutex);
    if (!b.main) {
        const Bundle& app = b.app();
        if (b.serviceName) {
            nlohmann::json info = app.infoDictionary();
            // An application "org.example" with the service "worker" becomes "org.example.worker";
            // without an identifier none is made up.
            if (auto id = app.identifier())
                info["CFBundleIdentifier"] = *id + "." + *b.serviceName;
            info["CFBundleName"] = *b.serviceName;
            // appName prefers the display name, so leaving it would hide the service name set
            // above.
            info.erase("CFBundleDisplayName");
            b.main = std::make_unique<Bundle>(std::move(info), app.executablePath());
        } else {
            b.main = std::make_unique<Bundle>(app);
        }
    }
    return *b.main;
}

// The change shows at the next main() call: moving the old bundle into the retired list empties
// the pointer, and main() then builds a new one. References taken earlier keep showing the old
// identity.
void Bundle::useServiceIdentity(const std::string& name) {
    auto& b = bundles();
    std::lock_guard lock(b.mutex);
    b.serviceName = name;
    if (b.main)
        b.retired.push_back(std::move(b.main));
}

std::optional<nlohmann::json> Bundle::value(std::string_view key) const {
    auto it = m_info.find(key);
    if (it == m_info.end())
        return std::nullopt;
    return *it;
}

std::optional<std::string> Bundle::string(std::string_view key) const {
    auto v = value(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::string> Bundle::appName() const {
    if (auto display = string(keyText(Key::displayName)))
        return display;
    return string(keyText(Key::name));
}

std::optional<std::string> Bundle::appVersion() const {
    auto shortVersion = value(keyText(Key::shortVersionString));
    auto version = value(keyText(Key::version));
    if (!shortVersion || !version)
        return std::nullopt;
    // Values that are not strings are written as JSON, so "1.4" with the number 203 gives "1.4
    // (203)".
    auto text = [](const nlohmann::json& j) { return j.is_string() ? j.get<std::string>() : j.dump(); };
    return text(*shortVersion) + " (" + text(*version) + ")";
}

std::optional<std::chrono::system_clock::time_point> Bundle::buildDate() const {
    if (!m_executable)
        return std::nullopt;
    std::error_code ec;
    // The date is the executable's modification time, so copying the file without keeping its
    // times changes the answer.
    auto t = std::filesystem::last_write_time(*m_executable, ec);
    if (ec)
        return std::nullopt;
    // The file clock may count from another epoch than the system clock, so the time is converted,
    // not just cast.
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
}

std::filesystem::path Bundle::dataFolder() const {
    std::filesystem::path base;
    // A relative path is ignored like an unset one, since it would make the folder depend on the
    // current directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        base = xdg;
    else
        base = homeFolder() / ".local" / "share";
    // A main bundle with a service identity has its own identifier and so gets a different folder
    // from the application's. The path is only put together here, not created.
    return base / identifier().value_or(processName());
}

std::string processName() {
    if (auto exe = ownExecutable())
        return exe->filename().string();
    return program_invocation_short_name;
}

std::filesystem::path homeFolder() {
    // An empty HOME counts as unset, and the temporary folder takes its place.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    return std::filesystem::temp_directory_path();
}

DataFolderKey::Value DataFolderKey::testValue() {
    std::random_device rd;
    // The random suffix keeps test runs from sharing data; unlike dataFolder, this creates the
    // folder before returning it.
    auto folder = std::filesystem::temp_directory_path() / ("vlmdata-" + std::to_string(rd()));
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace vlm
