/*
 * Answers viewers' requests for the jump list, videos, photos and posters. start mounts the routes
 * on a new server, binds it to a port and schedules the announcement; stop undoes this. Video and
 * photo requests consult the shared jump list before a project's folder is opened; posters need no
 * such lookup. Videos leave through fileResponse with byte ranges, pictures through the image
 * cache and imageAnswer. m_lifecycle guards the running server, m_cacheMutex the list's build and
 * expiry. Mounters and listeners are stored without a lock, so add them before start.
 */
#include "LocalMediaServer/LocalMediaServer.h"

#include "Platform/Log/Log.h"
#include "RenderTypes/ModelJSON.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/StringHelpers.h"
#include "VLMHelpers/FilePath.h"

#include <charconv>
#include <system_error>

namespace vlm {

namespace fs = std::filesystem;
using http::Request;
using http::Response;

bool isPlainComponent(const std::string& name) {
    // The forbidden set is built with an explicit length of 3, since a plain C string would end at
    // the NUL and leave it out.
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

namespace {

// The whole file as the answer, sent from disk: a viewer that reads slowly (or never) holds a descriptor, not a
// copy of the file.
Response wholeFile(RegularFile file, std::vector<std::pair<std::string, std::string>> headers) {
    const std::uint64_t size = file.size;
    // release() hands the descriptor over to the FileHandle, which is shared, so copies of the
    // Response refer to the same open file.
    return Response{200, std::move(headers), {},
                    http::FileSpan{std::make_shared<http::FileHandle>(file.fd.release()), 0, size}};
}

// Takes digits alone: from_chars accepts no sign for an unsigned type, and the whole text has to
// be used up. Nineteen digits reach at most 9,999,999,999,999,999,999, below the 64-bit limit of
// about 1.8e19, so the value itself cannot overflow.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

} // namespace

// Builds the whole-file answer first and narrows its span only once a range has held up, so a
// malformed or backwards range falls back to a plain 200.
Response fileResponse(const Request& request, RegularFile file, std::vector<std::pair<std::string, std::string>> headers,
                      const RangeRules& rules) {
    headers.emplace_back("Accept-Ranges", "bytes");
    // Copied before the file is moved into the response; the range arithmetic below relies on it.
    const std::uint64_t size = file.size;
    Response r = wholeFile(std::move(file), std::move(headers));
    const auto range = request.header("range");
    if (!range || request.method == "HEAD")
        return r;
    const std::string spec = trimmed(*range);
    // One range of bytes only; several ranges or another unit are answered with the whole file.
    if (spec.rfind("bytes=", 0) != 0 || spec.find(',') != std::string::npos)
        return r;
    const std::string_view value = std::string_view(spec).substr(6);
    const auto dash = value.find('-');
    if (dash == std::string_view::npos)
        return r;
    const auto firstText = trimmed(value.substr(0, dash)), lastText = trimmed(value.substr(dash + 1));
    // Declared ahead of the jumps to unsatisfiable: C++ rejects a goto that skips the
    // initialisation of a variable still in scope at the label.
    std::uint64_t first = 0, last = 0;
    if (firstText.empty()) {
        const auto suffix = number(lastText);
        if (!suffix || !rules.suffixRanges)
            return r;
        if (*suffix == 0 || size == 0)
            goto unsatisfiable;
        // With a size of 1000, "bytes=-200" gives 800 to 999, and "bytes=-5000" is cut to the size
        // and gives 0 to 999.
        first = size - std::min(*suffix, size);
        last = size - 1;
    } else {
        const auto f = number(firstText);
        // An open end becomes a number here: from 200 with a cap of 500 it is 699, without a cap
        // it is the last byte. The max keeps an empty file from wrapping 0 - 1 to a huge value.
        std::optional<std::uint64_t> l;
        if (!lastText.empty())
            l = number(lastText);
        else if (f)
            l = rules.openEndedCap ? *f + *rules.openEndedCap - 1 : std::max<std::uint64_t>(size, 1) - 1;
        if (!f || !l)
            return r;
        // Tested before the order of the two ends: "bytes=2000-" on 1000 bytes gets 999 as its end
        // and would otherwise pass for a backwards range.
        if (*f >= size) {
            if (!rules.unsatisfiableIs416)
                return r;
            goto unsatisfiable;
        }
        if (*l < *f)
            return r;
        first = *f;
        // An end past the file is cut: "bytes=900-5000" on 1000 bytes gives 900 to 999. Both ends
        // are inclusive, hence the + 1 in the length of 100.
        last = std::min(*l, size - 1);
    }
    r.status = 206;
    r.file->offset = first;
    r.file->length = last - first + 1;
    r.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    return r;
unsatisfiable:
    return Response{416, {{"Content-Range", "bytes */" + std::to_string(size)}}, {}, std::nullopt};
}

// The image cache takes its folder from m_folders, as the parameter has been moved from by then.
// Members are initialised in the order the class declares them, so m_folders has to stay declared
// before m_imageCache.
LocalMediaServer::LocalMediaServer(JumpsSource jumps, Folders folders, std::uint16_t basePort,
                                   http::Server::Options serverOptions, ImageCache::Scale scale)
    : m_jumpsSource(std::move(jumps)), m_folders(std::move(folders)), m_basePort(basePort),
      m_serverOptions(serverOptions), m_clock(Dependencies::get<ClockKey>()),
      m_imageCache(m_folders.imageCache, std::move(scale)),
      m_port(basePort) {}

// The routes capture this, so the server has to be stopped while the members they use still exist.
LocalMediaServer::~LocalMediaServer() { stop(); }

// A mounter runs once for each port tried, with a new server each time, so it must bear repeated
// calls.
void LocalMediaServer::addRouteMounter(RouteMounter mounter) { m_mounters.push_back(std::move(mounter)); }

void LocalMediaServer::addPortListener(PortListener listener) { m_portListeners.push_back(std::move(listener)); }

void LocalMediaServer::setEnabled(bool enabled) {
    if (enabled)
        start();
    else
        stop();
}

bool LocalMediaServer::start() {
    std::lock_guard lock(m_lifecycle);
    if (m_server)
        return true;
    for (int i = 0; i < portAttempts; ++i) {
        m_port = static_cast<std::uint16_t>(m_basePort + i);
        // A server whose port could not be bound is dropped with its routes, and the next port
        // gets a new one.
        auto server = std::make_unique<http::Server>(m_serverOptions);
        setupRoutes(*server);
        try {
            server->listen(m_port);
        } catch (const std::system_error& e) {
            VLM_LOGE("Failed to start server on:" + std::to_string(m_port) + ",  " + e.code().message());
            continue;
        }
        // Set only after listen has succeeded, because port() and the announcement take a non-null
        // m_server to mean that the server is listening.
        m_server = std::move(server);
        VLM_LOGI("Starting server on:" + std::to_string(m_port));
        // With no listener registered by now nothing is scheduled, so one added later hears of a
        // port only after another start.
        if (!m_portListeners.empty()) {
            const auto port = m_port;
            m_advertising = m_clock->schedule(advertisingDelay, [this, port] {
                {
                    // In the second that has passed the server may have been stopped or restarted
                    // on another port; the announcement is then dropped. The lock ends before the
                    // listeners are called, so here they can call port().
                    std::lock_guard lock(m_lifecycle);
                    if (!m_server || m_port != port)
                        return;
                }
                VLM_LOGI("Started Bonjour advertising on:" + std::to_string(port));
                for (const auto& listener : m_portListeners)
                    listener(port);
            });
        }
        return true;
    }
    return false;
}

void LocalMediaServer::stop() {
    std::lock_guard lock(m_lifecycle);
    if (m_advertising)
        m_advertising->cancel();
    m_advertising.reset();
    if (m_server) {
        m_server->stop();
        m_server.reset();
        VLM_LOGI("Server stopped and cleaned up");
    }
    // Listeners are told even when nothing was running. Unlike in the announcement, m_lifecycle is
    // still held, so they must not call start, stop or port from here.
    for (const auto& listener : m_portListeners)
        listener(std::nullopt);
    VLM_LOGI("Stopped server");
}

std::optional<std::uint16_t> LocalMediaServer::port() const {
    std::lock_guard lock(m_lifecycle);
    if (!m_server)
        return std::nullopt;
    return m_port;
}

void LocalMediaServer::setupRoutes(http::Server& server) {
    server.addRoute("GET", "/2/jumps", [this](const Request& request, const auto&) {
        VLM_LOGI(request.method + " " + request.path);
        return handleJumps();
    });
    server.addRoute("GET", "/2/vid/:projectId/:kind/:source/:renderId", [this](const Request& request, const auto& p) {
        return handleVideo(request, p[0], p[1], p[2], p[3]);
    });
    // Scaling is the image cache's work on its own threads: these answer when it is done.
    server.addAsyncRoute("GET", "/photo/:projectId/:stableName", [this](const Request& request, const auto& p, auto reply) {
        handlePhoto(p[0], p[1], request.queryItem("width"), std::move(reply));
    });
    server.addAsyncRoute("GET", "/poster/:posterName",
                         [this](const Request&, const auto& p, auto reply) { handlePoster(p[0], std::move(reply)); });
    for (const auto& mount : m_mounters)
        mount(server);
}

std::shared_ptr<const JumpsResponse> LocalMediaServer::jumps() {
    const auto build = jumpsBuild();
    // Points at the list inside the build but shares ownership of the whole build, so the list
    // stays valid after the cache has replaced it.
    return std::shared_ptr<const JumpsResponse>(build, &build->list);
}

// Setting up the task is quick and done under the lock. Being deferred, it runs in the first get()
// below, on that caller's thread and outside the lock, while later callers wait for it. An
// exception from the source is kept in the future and thrown to each caller until the list expires
// or is forgotten.
std::shared_ptr<const LocalMediaServer::JumpsBuild> LocalMediaServer::jumpsBuild() {
    std::shared_future<std::shared_ptr<const JumpsBuild>> task;
    {
        std::lock_guard lock(m_cacheMutex);
        const auto now = m_clock->monotonicNow();
        if (!m_jumpsValidUntil || now >= *m_jumpsValidUntil) {
            // Every request of the next 10 s waits for this one build, also while it runs.
            m_jumpsTask = std::async(std::launch::deferred, [source = m_jumpsSource] {
                              auto build = std::make_shared<JumpsBuild>();
                              build->list = source();
                              // A list that does not encode leaves the body empty instead of
                              // failing the build: /2/jumps answers 500, while videos and photos
                              // can still look up their jump.
                              try {
                                  build->body = build->list.toJson().dump(2);
                              } catch (const std::exception&) {
                              }
                              return std::shared_ptr<const JumpsBuild>(std::move(build));
                          }).share();
            // Counted from the request that set up the task, not from the end of the build: a list
            // that took 4 s to build is reused for about 6 s more.
            m_jumpsValidUntil = now + jumpsValidity;
        }
        // Copied under the lock, since another thread may replace m_jumpsTask while this one waits
        // for its result.
        task = m_jumpsTask;
    }
    return task.get();
}

void LocalMediaServer::forgetJumps() {
    std::lock_guard lock(m_cacheMutex);
    // Requests that already hold the old task still get its list; the next one to take the lock
    // sets up a new build.
    m_jumpsValidUntil.reset();
}

Response LocalMediaServer::handleJumps() {
    try {
        const auto build = jumpsBuild();
        if (!build->body)
            return Response::empty(500);
        return Response{200, {{"Content-Type", "application/json"}}, *build->body, std::nullopt};
    } catch (const std::exception&) {
        return Response::empty(500);
    }
}

namespace {
// QUuid::fromString returns a null id for text it cannot read, so the form is checked first and
// bad text becomes none.
std::optional<QUuid> readUuid(const std::string& text) {
    if (!json::isUuidText(text))
        return std::nullopt;
    return QUuid::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())));
}

// The extensions must be given in lower case and without the dot: "A.JPG" matches "jpg". A name
// without a dot matches nothing.
bool hasExtension(const std::string& name, std::initializer_list<const char*> extensions) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::any_of(extensions.begin(), extensions.end(), [&](const char* e) { return ext == e; });
}

// Goes by the leading bytes FF D8 FF, not by the name, since the cache may hand back either the
// source or a scaled copy. A file shorter than three bytes is not a JPEG.
bool isJpeg(const RegularFile& file) {
    std::uint8_t head[3] = {};
    std::size_t got = 0;
    return readAt(file.fd.get(), 0, head, sizeof head, got) && got == sizeof head && head[0] == 0xFF &&
           head[1] == 0xD8 && head[2] == 0xFF;
}
} // namespace

Response LocalMediaServer::handleVideo(const Request& request, const std::string& projectId, const std::string& kind,
                                       const std::string& source, const std::string& renderId) {
    const auto id = readUuid(projectId);
    if (!id)
        return Response::empty(400);
    const auto k = enumFromText<RenderKind>(kind);
    const auto s = enumFromText<RenderSource>(source);
    if (!k || !s)
        return Response::empty(400);
    if (!isPlainComponent(renderId))
        return Response::empty(404);
    const RenderType type{*k, *s};
    // Only what the jump list offers: a listed jump, its current render set, a render that is not locked.
    std::shared_ptr<const JumpsResponse> list;
    try {
        list = jumps();
    } catch (const std::exception&) {
        return Response::empty(500);
    }
    const auto* jump = list->jump(*id);
    const auto render = readUuid(renderId);
    // The id has to be that of the listed render set, so one from an earlier set is refused even
    // if its folder still exists.
    if (!jump || !render || *render != jump->renderId)
        return Response::empty(404);
    const auto display = jump->display(type);
    if (!display || *display == DisplayState::locked || *display == DisplayState::generating)
        return Response::empty(404);
    const auto folder = m_folders.projectFolder(*id);
    auto file = openRegularFileBeneath(folder, "renders/" + renderId + "/" + type.id() + ".mp4");
    if (!file)
        return Response::empty(404);
    return fileResponse(request, std::move(*file),
                        {{"Content-Disposition", "attachment; filename=\"" + type.id() + ".mp4\""},
                         {"Content-Type", "video/mp4"}});
}

namespace {

// The image cache's answer as the route's: the file with its headers, 503 while too many widths are in making,
// 500 for a picture that cannot be read or scaled, or that is of a type the route does not send.
ImageCache::Done imageAnswer(http::Reply reply, std::string disposition, std::function<std::optional<std::string>(bool jpeg)> type) {
    return [reply = std::move(reply), disposition = std::move(disposition), type = std::move(type)](
               std::optional<RegularFile> file, std::exception_ptr failure) {
        try {
            // Rethrown here so that the cache's failures and those of this callback meet the same
            // handlers. Fail is caught first because it is a std::exception too.
            if (failure)
                std::rethrow_exception(failure);
            const bool jpeg = isJpeg(*file);
            const auto contentType = type(jpeg);
            if (!contentType)
                return reply(Response::empty(500));
            reply(wholeFile(std::move(*file), {{"Content-Disposition", "attachment; filename=\"" + disposition + "\""},
                                               {"Content-Type", *contentType}}));
        } catch (const ImageCache::Fail& e) {
            if (e.failCase() == ImageCache::Fail::Case::busy)
                return reply(Response{503, {{"Retry-After", "1"}}, {}, std::nullopt});
            reply(Response::empty(500));
        } catch (const std::exception&) {
            reply(Response::empty(500));
        }
    };
}

} // namespace

// The request names no render set, so the folders below "photos" are tried in directory order and
// the first one in which the name opens gives the answer.
void LocalMediaServer::handlePhoto(const std::string& projectId, const std::string& stableName,
                                   const std::optional<std::string>& width, http::Reply reply) {
    const auto id = readUuid(projectId);
    if (!id)
        return reply(Response::empty(400));
    if (!isPlainComponent(stableName) || !hasExtension(stableName, {"jpg", "jpeg", "avif"}))
        return reply(Response::empty(404));
    std::shared_ptr<const JumpsResponse> list;
    try {
        list = jumps();
    } catch (const std::exception&) {
        return reply(Response::empty(500));
    }
    if (!list->jump(*id))
        return reply(Response::empty(404));
    const fs::path photos = m_folders.projectFolder(*id) / "photos";
    std::error_code ec;
    for (fs::directory_iterator it(photos, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_directory(ec))
            continue;
        const fs::path relative = it->path().filename() / stableName;
        auto source = openRegularFileBeneath(photos, relative);
        if (!source)
            continue;
        const bool avif = hasExtension(stableName, {"avif"});
        // The loop has to end here: reply has been moved into the callback, and the 404 after the
        // loop would use it again.
        return m_imageCache.imageFile(photos / relative, std::move(*source), width,
                                      imageAnswer(std::move(reply), stableName, [avif](bool jpeg) {
                                          // The name matters only for data that is not a JPEG:
                                          // under an .avif name it goes out as image/avif, under
                                          // .jpg or .jpeg it has no type and imageAnswer sends
                                          // 500.
                                          return jpeg ? std::optional<std::string>("image/jpeg")
                                                 : avif ? std::optional<std::string>("image/avif")
                                                        : std::nullopt;
                                      }));
    }
    reply(Response::empty(404));
}

void LocalMediaServer::handlePoster(const std::string& posterName, http::Reply reply) {
    // An MD5 in hex has 32 digits, so other lengths are turned away before the folder is read and
    // its names hashed.
    if (posterName.size() != 32)
        return reply(Response::empty(404));
    std::error_code ec;
    for (fs::directory_iterator it(m_folders.posters, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.' || text::md5String(name) != posterName)
            continue;
        auto source = openRegularFileBeneath(m_folders.posters, name);
        if (!source || !isImageFileType(it->path()))
            return reply(Response::empty(404));
        // The width is fixed, whatever the viewer asks. The cache's steps near it are 1536 and
        // 2048, so 1920 becomes 2048, and a poster at most that wide is sent as it is.
        return m_imageCache.imageFile(it->path(), std::move(*source), std::string("1920"),
                                      imageAnswer(std::move(reply), posterName, [](bool jpeg) {
                                          return std::optional<std::string>(jpeg ? "image/jpeg" : "image/png");
                                      }));
    }
    reply(Response::empty(404));
}

} // namespace vlm
