// Raw camera files by the folder and file names they were imported under: the resolver (imports folder
// first, then the backup drives' copies, with two small first-in-first-out caches) and the routes that serve
// a file (GET and HEAD, byte ranges) and check which files this machine can supply; a browser may read the
// answers only on the web service's own pages. Any thread.
#pragma once

#include "TYHelpers/RegularFile.h"

#include "LocalMediaServer/HttpServer.h"
#include "TYHelpers/Clock.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class RawFilePathResolver {
public:
    // The folders that hold import folders, in search order: the imports folder, then each backup drive's.
    using SearchRoots = std::function<std::vector<std::filesystem::path>()>;
    static constexpr std::size_t maxFiles = 100;
    static constexpr std::size_t maxFolderRoots = 50;

    explicit RawFilePathResolver(SearchRoots roots) : m_roots(std::move(roots)) {}

    // Not empty, not "." or "..", no "/", "\" or NUL.
    static bool isSafeComponent(const std::string& name);
    // The file's path, or none (unsafe names are logged). Only regular files reached without symbolic links.
    std::optional<std::filesystem::path> resolve(const std::string& folderName, const std::string& fileName);

    std::size_t cachedFiles() const;
    std::size_t searches() const { return m_searches; }

private:
    void remember(const std::filesystem::path& path, const std::string& key);
    void rememberFolderRoot(const std::filesystem::path& path, const std::string& folder);

    SearchRoots m_roots;
    mutable std::mutex m_mutex;
    std::map<std::string, std::filesystem::path> m_cache;
    std::deque<std::string> m_insertionOrder;
    std::map<std::string, std::filesystem::path> m_folderRoots;
    std::deque<std::string> m_folderRootOrder;
    std::size_t m_searches = 0;
};

class RawFootageRoutes {
public:
    static constexpr std::size_t maxCheckEntries = 200;
    static constexpr std::uint64_t openRangeCap = 10'000'000;
    // Availability checks per client address within one window.
    static constexpr int checksPerWindow = 20;
    static constexpr auto checkWindow = std::chrono::seconds(10);

    // Opens a resolved file (root, the path under it, the failed call's errno); tests give one that fails.
    using FileOpener = std::function<std::optional<RegularFile>(
        const std::filesystem::path& root, const std::filesystem::path& relative, std::error_code& error)>;

    // `webService`: the address of the web service's pages, whose origin alone may read the answers in a browser.
    RawFootageRoutes(std::shared_ptr<RawFilePathResolver> resolver, std::function<std::string()> vidServerId,
                     const std::string& webService, FileOpener opener = {});

    void registerOn(http::Server& server);

    http::Response handleFile(const http::Request& request, const std::string& folderName, const std::string& fileName);
    http::Response handleCheck(const http::Request& request);
    static http::Response handleCheckPreflight();

    // "scheme://host:port" of an http or https address, lower case, the port its scheme's default when it names
    // none; none for anything else or for one with a user. `bare`: also none with a path, query or fragment (an
    // "Origin" header has none).
    static std::optional<std::string> originOf(const std::string& address, bool bare);
    // "Vary: Origin", and the request's origin allowed when it is the web service's own.
    void allowOrigin(const http::Request& request, http::Response& response) const;

    static std::string contentType(const std::filesystem::path& path);
    static std::string dispositionFilename(const std::string& name);

private:
    bool admitCheck(const std::string& client);

    std::shared_ptr<RawFilePathResolver> m_resolver;
    std::function<std::string()> m_vidServerId;
    std::optional<std::string> m_webOrigin;
    FileOpener m_open;
    std::shared_ptr<Clock> m_clock;
    std::mutex m_rateMutex;
    std::map<std::string, std::deque<Clock::Instant>> m_checks;
};

} // namespace vlm
