// The HTTP server that viewer apps on the local network use: the jump list (built at most once per 10 s),
// rendered videos with byte ranges, photos and posters through the image cache (answered from its threads when
// a width is to be made). Serves only what the jump list offers: unlisted projects and renders it marks locked
// are not served. Listens on the first free port of 8900 to 8909. Start and stop are serialised; any thread.
#pragma once

#include "LocalMediaServer/HttpServer.h"
#include "LocalMediaServer/ImageCache.h"
#include "LocalMediaServer/VidServer.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/RegularFile.h"

#include <QUuid>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace vlm {

class LocalMediaServer {
public:
    using JumpsSource = std::function<JumpsResponse()>;
    // Extra routes mounted after the server's own (the raw-footage routes).
    using RouteMounter = std::function<void(http::Server&)>;

    struct Folders {
        std::function<std::filesystem::path(const QUuid&)> projectFolder;
        std::filesystem::path posters;
        std::filesystem::path imageCache;
    };

    static constexpr std::uint16_t defaultBasePort = 8900;
    static constexpr int portAttempts = 10;
    static constexpr auto jumpsValidity = std::chrono::seconds(10);
    static constexpr auto advertisingDelay = std::chrono::seconds(1);

    // serverOptions: the connection limits and threads (benchmarks stand one address in for many viewers).
    LocalMediaServer(JumpsSource jumps, Folders folders, std::uint16_t basePort = defaultBasePort,
                     http::Server::Options serverOptions = {}, ImageCache::Scale scale = {});
    ~LocalMediaServer();

    void addRouteMounter(RouteMounter mounter);
    // Told the port one second after a start that is still listening (announcement, TLS relay), and none at
    // every stop. Called on the clock's timer thread and on the stopping thread.
    using PortListener = std::function<void(std::optional<std::uint16_t>)>;
    void addPortListener(PortListener listener);
    // Starts when enabled and not running, stops otherwise.
    void setEnabled(bool enabled);
    // Tries the ten ports in order; false when none could be bound.
    bool start();
    void stop();
    // The listening port; none while stopped.
    std::optional<std::uint16_t> port() const;

    // The jump list, from the cache while it is younger than 10 s.
    std::shared_ptr<const JumpsResponse> jumps();
    // The next request builds the jump list afresh (a jump was taken off the TV or put back).
    void forgetJumps();

    const ImageCache& imageCache() const { return m_imageCache; }

    http::Response handleJumps();
    http::Response handleVideo(const http::Request& request, const std::string& projectId, const std::string& kind,
                               const std::string& source, const std::string& renderId);
    // Answered through `reply`, at once or from the image cache's threads once the width is made.
    void handlePhoto(const std::string& projectId, const std::string& stableName, const std::optional<std::string>& width,
                     http::Reply reply);
    void handlePoster(const std::string& posterName, http::Reply reply);

private:
    void setupRoutes(http::Server& server);

    JumpsSource m_jumpsSource;
    Folders m_folders;
    std::uint16_t m_basePort;
    http::Server::Options m_serverOptions;
    std::shared_ptr<Clock> m_clock;
    ImageCache m_imageCache;
    std::vector<RouteMounter> m_mounters;
    std::vector<PortListener> m_portListeners;
    std::shared_ptr<Clock::Timer> m_advertising;

    mutable std::mutex m_lifecycle; // serialises start and stop
    std::unique_ptr<http::Server> m_server;
    std::uint16_t m_port;

    std::mutex m_cacheMutex;
    struct JumpsBuild {
        JumpsResponse list;
        std::optional<std::string> body; // encoded once per build; none when the list does not encode
    };
    std::shared_ptr<const JumpsBuild> jumpsBuild();
    std::shared_future<std::shared_ptr<const JumpsBuild>> m_jumpsTask;
    std::optional<Clock::Instant> m_jumpsValidUntil;
};

// Not empty, not "." or "..", no "/", "\" or NUL, at most 255 bytes.
bool isPlainComponent(const std::string& name);

// The answer for a span of an open regular file: 200 whole, 206 for one satisfiable "bytes=" range, 416 for
// an unsatisfiable one; "Accept-Ranges: bytes" on each.
struct RangeRules {
    // An open range ("bytes=N-") ends at most this many bytes after its start.
    std::optional<std::uint64_t> openEndedCap;
    // Suffix ranges ("bytes=-N") are honoured; otherwise they get the whole file.
    bool suffixRanges = true;
    // A range starting past the end is 416; otherwise the whole file.
    bool unsatisfiableIs416 = true;
};
http::Response fileResponse(const http::Request& request, RegularFile file,
                            std::vector<std::pair<std::string, std::string>> headers, const RangeRules& rules = {});

} // namespace vlm
