/*
 * Maps a folder name and a file name from a request to a file on disk, and builds the HTTP answers
 * about it. Requests enter through the routes set in registerOn, whose wrapper adds the origin
 * headers to whatever a handler returns. Both the file handler and the check handler ask the
 * resolver for a path, and the resolver tests the disk again before it gives out a remembered one.
 * One mutex guards the resolver's caches and another the per-client check times; they are never
 * held together.
 */
#include "LocalMediaServer/RawFootage.h"

#include "LocalMediaServer/LocalMediaServer.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace vlm {

namespace fs = std::filesystem;
using http::Request;
using http::Response;

bool RawFilePathResolver::isSafeComponent(const std::string& name) {
    // The length 3 is needed: without it the string would end at the NUL, and a name holding one
    // would pass.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

namespace {
// A regular file at root/folder/file, reached without symbolic links below root.
bool servable(const fs::path& root, const std::string& folder, const std::string& file) {
    // The opened file is dropped at once; only the fact that it opened counts. Whoever reads the
    // file later must open it again and expect that it may have gone.
    return openRegularFileBeneath(root, fs::path(folder) / file).has_value();
}
} // namespace

// Tries the cheapest source first: the path cached for this very file, then the place its folder
// was last found, then the roots in order. A miss is not remembered, so a missing file is searched
// for again on each call.
std::optional<fs::path> RawFilePathResolver::resolve(const std::string& folderName, const std::string& fileName) {
    if (!isSafeComponent(folderName) || !isSafeComponent(fileName)) {
        VLM_LOGW("RawFilePathResolver: rejected unsafe components " + folderName + "/" + fileName);
        return std::nullopt;
    }
    // Neither name can contain a slash at this point, so two different pairs never share a key.
    const std::string key = folderName + "/" + fileName;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_cache.find(key); it != m_cache.end()) {
            const auto& path = it->second;
            // Stripping two components gives the root back: /drive/Trip/a.mp4 yields /drive. The
            // test is repeated because a drive can be unplugged or a file deleted after it was
            // cached.
            if (servable(path.parent_path().parent_path(), folderName, fileName))
                return path;
            m_cache.erase(it);
            // The queue must forget the key too, or its old place there would later evict the
            // entry that a new search puts back.
            std::erase(m_insertionOrder, key);
        }
        if (auto it = m_folderRoots.find(folderName); it != m_folderRoots.end()) {
            // The map holds the folder's own path, so its parent is the root. A miss here keeps
            // the entry, since other files of the folder may still be there, and goes on to the
            // full search.
            const fs::path root = it->second.parent_path();
            if (servable(root, folderName, fileName)) {
                const auto path = it->second / fileName;
                remember(path, key);
                return path;
            }
        }
        ++m_searches;
    }
    // The search runs outside the lock: several drives may be walked.
    for (const auto& root : m_roots()) {
        // The first root that has the file wins, so the order given by m_roots decides between
        // copies.
        if (!servable(root, folderName, fileName))
            continue;
        const fs::path path = root / folderName / fileName;
        std::lock_guard lock(m_mutex);
        remember(path, key);
        rememberFolderRoot(path.parent_path(), folderName);
        return path;
    }
    return std::nullopt;
}

std::size_t RawFilePathResolver::cachedFiles() const {
    std::lock_guard lock(m_mutex);
    return m_cache.size();
}

// The caller holds m_mutex. Fullness is read before the push: with 100 keys queued, the new one
// makes 101 and the oldest is dropped, which brings the queue back to 100.
void RawFilePathResolver::remember(const fs::path& path, const std::string& key) {
    m_cache[key] = path;
    const bool full = m_insertionOrder.size() >= maxFiles;
    m_insertionOrder.push_back(key);
    if (full) {
        // A copy, because pop_front destroys the string that front() refers to.
        const std::string oldest = m_insertionOrder.front();
        m_insertionOrder.pop_front();
        m_cache.erase(oldest);
    }
}

// The caller holds m_mutex. A folder already known gets the new path but keeps its place in the
// queue, so it is queued once and still leaves in the order it first came.
void RawFilePathResolver::rememberFolderRoot(const fs::path& path, const std::string& folder) {
    if (!m_folderRoots.count(folder)) {
        const bool full = m_folderRootOrder.size() >= maxFolderRoots;
        m_folderRootOrder.push_back(folder);
        if (full) {
            m_folderRoots.erase(m_folderRootOrder.front());
            m_folderRootOrder.pop_front();
        }
    }
    m_folderRoots[folder] = path;
}

// The web service's address may carry a path, so it is parsed with `bare` false. If it gives no
// origin, allowOrigin never grants one.
RawFootageRoutes::RawFootageRoutes(std::shared_ptr<RawFilePathResolver> resolver,
                                   std::function<std::string()> vidServerId, const std::string& webService,
                                   FileOpener opener)
    : m_resolver(std::move(resolver)), m_vidServerId(std::move(vidServerId)), m_webOrigin(originOf(webService, false)),
      m_open(opener ? std::move(opener)
                   : FileOpener([](const fs::path& root, const fs::path& relative, std::error_code& error) {
                         return openRegularFileBeneath(root, relative, error);
                     })), m_clock(Dependencies::get<ClockKey>()) {}

// The routes capture `this`, so this object must outlive their use by the server.
void RawFootageRoutes::registerOn(http::Server& server) {
    // Every answer, errors and the preflight included, says which page may read it.
    const auto withOrigin = [this](auto handle) {
        return [this, handle](const Request& r, const std::vector<std::string>& p) {
            auto response = handle(r, p);
            allowOrigin(r, response);
            return response;
        };
    };
    const auto file = withOrigin([this](const Request& r, const auto& p) { return handleFile(r, p[0], p[1]); });
    server.addRoute("GET", "/raw/file/:folderName/:fileName", file);
    server.addRoute("HEAD", "/raw/file/:folderName/:fileName", file);
    server.addRoute("POST", "/raw/check", withOrigin([this](const Request& r, const auto&) { return handleCheck(r); }));
    server.addRoute("OPTIONS", "/raw/check", withOrigin([](const Request&, const auto&) { return handleCheckPreflight(); }));
}

std::optional<std::string> RawFootageRoutes::originOf(const std::string& address, bool bare) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const auto scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    // Even a lone trailing slash counts as a path and is refused when `bare` is set.
    if (bare && (!url.path().isEmpty() || url.hasQuery() || url.hasFragment()))
        return std::nullopt;
    // The port is always written out so that two spellings compare equal: https with no port and
    // https with :443 both end in ":443".
    const int port = url.port(scheme == "https" ? 443 : 80);
    return (scheme + "://" + url.host().toLower() + ":" + QString::number(port)).toStdString();
}

void RawFootageRoutes::allowOrigin(const Request& request, Response& response) const {
    // Sent even when no origin is allowed; otherwise a cache could give the web service's page an
    // answer stored without the permission.
    response.headers.emplace_back("Vary", "Origin");
    const auto origin = request.header("origin");
    // Normalised forms are compared, but the header repeats the origin as the browser sent it,
    // because the browser looks for its own spelling, without an added ":443".
    if (origin && m_webOrigin && originOf(*origin, true) == m_webOrigin)
        response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
}

std::string RawFootageRoutes::contentType(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can have in non-ASCII names.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "mp4" || ext == "m4v")
        return "video/mp4";
    if (ext == "mov")
        return "video/quicktime";
    if (ext == "jpg" || ext == "jpeg")
        return "image/jpeg";
    if (ext == "png")
        return "image/png";
    return "application/octet-stream";
}

std::string RawFootageRoutes::dispositionFilename(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != '"' && c != '\\' && c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

Response RawFootageRoutes::handleFile(const Request& request, const std::string& folderName, const std::string& fileName) {
    const auto path = m_resolver->resolve(folderName, fileName);
    if (!path)
        return Response::empty(404);
    const auto failed = [&](const std::string& why) {
        VLM_LOGE("RawFootageRoutes: failed to serve " + folderName + "/" + fileName + ": " + why);
        return Response::empty(500);
    };
    std::error_code error;
    auto file = m_open(path->parent_path().parent_path(), fs::path(folderName) / fileName, error);
    if (!file) {
        // Gone since it was found, or not a plain file reached without links: not this machine's to serve.
        const int code = error.category() == std::generic_category() ? error.value() : 0;
        // Other codes, such as EACCES or EMFILE, mean the file may exist but could not be opened;
        // those are logged and answered with 500.
        if (code == 0 || code == ENOENT || code == ENOTDIR || code == ELOOP || code == EXDEV || code == EINVAL)
            return Response::empty(404);
        return failed(std::strerror(code));
    }
    Response response;
    try {
        response = fileResponse(request, std::move(*file), {{"Content-Type", contentType(*path)}},
                                RangeRules{openRangeCap, false, false});
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    // Only the presence of "download" counts, so "download=0" also makes an attachment.
    if (request.query.count("download")) {
        const auto name = request.queryItem("filename").value_or(fileName);
        response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + dispositionFilename(name) + "\"");
    }
    return response;
}

// A sliding window per client. With 20 checks at second 0, one at second 9 is refused and one at
// second 10 is admitted. Refused checks are not recorded, so retrying does not lengthen the wait.
bool RawFootageRoutes::admitCheck(const std::string& client) {
    std::lock_guard lock(m_rateMutex);
    const auto now = m_clock->monotonicNow();
    auto& times = m_checks[client];
    while (!times.empty() && now - times.front() >= checkWindow)
        times.pop_front();
    if (times.size() >= std::size_t(checksPerWindow))
        return false;
    times.push_back(now);
    // Clients with a check inside the window stay, so the table can exceed 1024 while that many
    // are active.
    if (m_checks.size() > 1024) // forget quiet clients so the table stays small
        std::erase_if(m_checks, [&](const auto& e) { return e.second.empty() || now - e.second.back() >= checkWindow; });
    return true;
}

Response RawFootageRoutes::handleCheck(const Request& request) {
    if (!admitCheck(request.remoteAddress))
        return Response{429, {{"Retry-After", "10"}}, {}, std::nullopt};
    std::vector<std::pair<std::string, std::string>> entries;
    try {
        const auto body = nlohmann::json::parse(request.body);
        // A missing "files", and below a missing or non-text name, throws and ends as 400 like
        // malformed JSON.
        const auto& files = body.at("files");
        if (!files.is_array())
            return Response::empty(400);
        for (const auto& f : files)
            entries.emplace_back(f.at("folderName").get<std::string>(), f.at("fileName").get<std::string>());
    } catch (const std::exception&) {
        return Response::empty(400);
    }
    if (entries.size() > maxCheckEntries)
        return Response::empty(400);
    nlohmann::json out = {{"files", nlohmann::json::array()}, {"vidServerId", m_vidServerId()}};
    for (const auto& [folder, file] : entries) {
        nlohmann::json e = {{"folderName", folder}, {"fileName", file}, {"available", false}};
        // An unsafe name is reported just like a missing file, as not available, without failing
        // the other entries.
        if (const auto path = m_resolver->resolve(folder, file)) {
            e["available"] = true;
            struct stat st {};
            // lstat does not follow a link that took the file's place meanwhile. If it fails, the
            // size is left out.
            if (::lstat(path->c_str(), &st) == 0)
                e["size"] = std::int64_t(st.st_size);
        }
        out["files"].push_back(std::move(e));
    }
    try {
        // dump throws when a string is not valid UTF-8.
        return Response{200, {{"Content-Type", "application/json"}}, out.dump(2), std::nullopt};
    } catch (const std::exception&) {
        return Response::empty(500);
    }
}

Response RawFootageRoutes::handleCheckPreflight() {
    // The origin, when one is allowed, is added by the route.
    return Response{204,
                    {{"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                     {"Access-Control-Allow-Headers", "Content-Type"},
                     {"Access-Control-Max-Age", "86400"}},
                    {},
                    std::nullopt};
}

} // namespace vlm
