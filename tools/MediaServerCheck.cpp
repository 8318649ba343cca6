// Serves one render through the local media server, with a page on the same origin that reads the jump list,
// plays the render in a <video> element and reports back what the browser saw (scripts/
// media-server-browser-check.sh points headless Chromium at it). The page's two routes exist only in this
// tool. The render is listed as the main edit; a copy of it is listed locked and must not be served.
// vlm-media-server-check RENDER.mp4 [time-out in seconds, default 60]
// Prints "page: URL" once listening and one "report: ..." line per report; exits 0 when the page saw the
// render play (currentTime > 0) to its end and the locked copy answered 404, 1 otherwise.
#include "LocalMediaServer/LocalMediaServer.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace vlm;

namespace {

// The script builds its URLs from the jump list alone, so the list and the video route are tested
// together. It awaits the report on the locked copy before it starts the video. timeupdate fires
// many times, and "told" lets only the first one past zero through as "playing". The video is
// muted because browsers commonly block autoplay with sound. Anything thrown, such as a missing
// list entry or a refused play(), arrives as an "error" report.
constexpr const char* page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>media server check</title></head>
<body>
<video id="video" muted autoplay playsinline></video>
<script>
const report = (state, items) =>
  fetch('/check/report/' + state + '?' + new URLSearchParams(items || {}), {cache: 'no-store'});
(async () => {
  try {
    const list = await (await fetch('/2/jumps', {cache: 'no-store'})).json();
    const jump = list.jumps[0];
    const url = d => '/2/vid/' + jump.uuid + '/' + d.renderType.kind + '/' + d.renderType.source + '/' + jump.renderId;
    const shown = jump.renderDisplayInfo.find(d => d.display === 'available');
    const locked = jump.renderDisplayInfo.find(d => d.display === 'locked');
    await report('locked', {status: (await fetch(url(locked), {cache: 'no-store'})).status});
    const video = document.getElementById('video');
    let told = false;
    video.addEventListener('timeupdate', () => {
      if (!told && video.currentTime > 0) {
        told = true;
        report('playing', {currentTime: video.currentTime, width: video.videoWidth, height: video.videoHeight,
                           duration: video.duration});
      }
    });
    video.addEventListener('ended', () => report('ended', {currentTime: video.currentTime}));
    video.addEventListener('error', () =>
      report('error', {code: video.error ? video.error.code : 0, message: video.error ? video.error.message : ''}));
    video.src = url(shown);
    await video.play();
  } catch (e) {
    report('error', {message: String(e)});
  }
})();
</script>
</body></html>
)";

std::string upper(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper().toStdString(); }

// Shared between the route handler, which stores reports, and main, which waits for them. The
// mutex guards "seen".
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    // A later report of the same state replaces the earlier one.
    std::map<std::string, std::map<std::string, std::string>> seen; // state -> its items

    // Call with the mutex held. An error ends the wait at once; otherwise both the end of the
    // video and the answer for the locked copy must be in. "playing" is not waited for but is
    // checked afterwards.
    bool finished() const { return seen.count("error") || (seen.count("ended") && seen.count("locked")); }
};

} // namespace

constexpr const char* kUsage = "usage: vlm-media-server-check RENDER.mp4 [time-out in seconds=60]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    const fs::path render = argv[1];
    const int timeout = argc > 2 ? std::atoi(argv[2]) : 60;

    const fs::path dir = fs::temp_directory_path() / ("vlm-media-check-" + std::to_string(::getpid()));
    const QUuid project = QUuid::createUuid(), renderId = QUuid::createUuid();
    const fs::path renders = dir / "projects2" / upper(project) / "renders" / upper(renderId);
    std::error_code ec;
    // A failure here is not checked on its own: without the folder the copy below fails, and that
    // error is the one printed.
    fs::create_directories(renders, ec);
    const RenderType main{RenderKind::main, RenderSource::videographer};
    const RenderType freefall{RenderKind::freefall, RenderSource::videographer};
    fs::copy_file(render, renders / (main.id() + ".mp4"), ec);
    // The locked render really exists on disk under its own id, so a 404 for it can't come from a
    // missing file.
    if (!ec)
        fs::copy_file(render, renders / (freefall.id() + ".mp4"), ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy %s: %s\n", render.c_str(), ec.message().c_str());
        return 2;
    }
    ServerJumpInfo jump;
    jump.name = "Browser Check";
    jump.uuid = project;
    jump.renderId = renderId;
    jump.renderTypeInfo = {{main, true}, {freefall, true}};
    // The page picks its two renders by these display states, so there must be one of each.
    jump.renderDisplayInfo = {{main, DisplayState::available}, {freefall, DisplayState::locked}};
    const JumpsResponse list({jump}, {}, TVDropzoneInfo{"Check", 50, 100, {}, {}}, upper(QUuid::createUuid()));

    // Declared before the server, whose handler refers to it, so that it is destroyed after the
    // server.
    Reports reports;
    LocalMediaServer server([&] { return list; },
                            {[&](const QUuid& id) { return dir / "projects2" / upper(id); }, dir / "posters2",
                             dir / "serverImageCache"},
                            18900);
    // The routes are handed over before start. Being on the server's own origin, the page can
    // fetch the list and the videos by path alone.
    server.addRouteMounter([&](http::Server& routes) {
        routes.addRoute("GET", "/check", [](const http::Request&, const auto&) {
            return http::Response{200, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
                                  page, std::nullopt};
        });
        // "/check/report/locked?status=404" prints "report: locked status=404" and stores "404"
        // under "locked" and "status".
        routes.addRoute("GET", "/check/report/:state", [&](const http::Request& request, const auto& params) {
            std::string line = "report: " + params[0];
            for (const auto& [name, value] : request.query)
                line += " " + name + "=" + value;
            std::printf("%s\n", line.c_str());
            // Output to a pipe is buffered, so without the flush a script reading it would see the
            // line late.
            std::fflush(stdout);
            {
                // The inner block releases the mutex before the notification, so the woken thread
                // can take it straight away.
                std::lock_guard lock(reports.mutex);
                reports.seen[params[0]] = request.query;
            }
            reports.changed.notify_all();
            return http::Response::empty(204);
        });
    });
    int status = 1;
    if (server.start()) {
        std::printf("page: http://127.0.0.1:%u/check\n", unsigned(*server.port()));
        std::fflush(stdout);
        // wait_for gives the mutex up while it waits, so that reports can come in, and holds it
        // again on return, which covers the reads below. The lock ends with this block, before the
        // server is stopped, so a handler waiting for it can still finish.
        std::unique_lock lock(reports.mutex);
        // On a time-out the code goes on with the reports that have arrived; those still absent
        // count as failures.
        reports.changed.wait_for(lock, std::chrono::seconds(timeout), [&] { return reports.finished(); });
        const auto playing = reports.seen.find("playing");
        // A "playing" report without a currentTime yields an empty text, which atof turns into 0,
        // so it doesn't count as played.
        const bool played = playing != reports.seen.end() && std::atof(playing->second["currentTime"].c_str()) > 0 &&
                            reports.seen.count("ended");
        const auto locked = reports.seen.find("locked");
        const bool lockedRefused = locked != reports.seen.end() && locked->second["status"] == "404";
        std::printf("played to the end: %s; locked render refused: %s\n", played ? "yes" : "no",
                    lockedRefused ? "yes" : "no");
        // An error report fails the check even when the video played to its end and the locked
        // copy was refused.
        status = played && lockedRefused && !reports.seen.count("error") ? 0 : 1;
    } else {
        std::fprintf(stderr, "no free port from 18900 to 18909\n");
    }
    // Stopped first, so that no request is being served from the folder while it is removed.
    server.stop();
    fs::remove_all(dir, ec);
    return status;
}
