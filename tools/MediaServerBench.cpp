// Load on the local media server against nginx serving the same files, in one run: wrk with many
// connections fetching the jump list and 256 KiB ranges of a render, alternating servers, medians of the
// rounds, ratios printed; plus the server's resident memory after every run. Needs wrk and nginx on PATH.
// vlm-media-server-bench [seconds per run, default 60] [rounds, default 3] [connections, default 1000]
#include "LocalMediaServer/LocalMediaServer.h"
#include "TYHelpers/StringHelpers.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include <sched.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vlm;
using vlm::test::loadAverage;
using vlm::test::median;

namespace {

// One wrk run. Requests and bytes are rates per second, while errors is a count over the whole
// run. A line that wrk did not print leaves its figure at zero.
struct Figures {
    double requests = 0, bytes = 0;
    long errors = 0;
    std::string errorKinds; // wrk's own words, when there were errors
};

// Turns wrk's transfer figure into bytes, with units in steps of 1024: "1.50MB" becomes 1572864. A
// plain "B" falls through unchanged, and the pattern in wrk() lets no other unit through.
double scaled(double v, const std::string& unit) {
    if (unit == "KB")
        return v * 1024;
    if (unit == "MB")
        return v * 1024 * 1024;
    if (unit == "GB")
        return v * 1024 * 1024 * 1024;
    return v;
}

// Runs wrk through the shell and blocks until it ends. The command pins wrk to cores 2 and 3,
// which overrides the mask it inherits from this process, and sends stderr into the same pipe, so
// that a failure to start can be read from the output too.
Figures wrk(const std::string& url, const std::string& header, int seconds, int connections) {
    const std::string command = "taskset -c 2,3 wrk -t2 -c" + std::to_string(connections) + " -d" +
                                std::to_string(seconds) + "s --timeout 10s" +
                                (header.empty() ? "" : " -H '" + header + "'") + " '" + url + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    // Reads to the end of the output before pclose waits for the process. If popen fails, nothing
    // is read and the figures stay at zero.
    while (pipe && (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    if (pipe)
        ::pclose(pipe);
    Figures f;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
        f.requests = std::stod(m[1]);
    if (std::regex_search(out, m, std::regex(R"(Transfer/sec:\s+([0-9.]+)([KMG]?B))")))
        f.bytes = scaled(std::stod(m[1]), m[2]);
    // The four counters are added into one total: "connect 0, read 3, write 0, timeout 2" counts
    // as 5 errors, and the whole line is kept for printing.
    if (std::regex_search(out, m, std::regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))"))) {
        f.errors += std::stol(m[1]) + std::stol(m[2]) + std::stol(m[3]) + std::stol(m[4]);
        f.errorKinds = m[0];
    }
    // Answers with an error status come on top of the socket errors; "; " parts the two texts only
    // when both are present.
    if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses: (\d+))"))) {
        f.errors += std::stol(m[1]);
        f.errorKinds += (f.errorKinds.empty() ? "" : "; ") + m[0].str();
    }
    // Without a single request the figures explain nothing, so wrk's full output is shown, for
    // example the shell's message that a command was not found.
    if (f.requests == 0)
        std::cerr << out << "\n";
    return f;
}

// Resident memory of this process, which includes the media server because that runs inside it;
// wrk and nginx are processes of their own and don't count. From "VmRSS:   20480 kB" the label's 6
// characters are cut, and stol skips the blanks and stops at the unit. 0 means that the line was
// not found.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace

constexpr const char* kUsage =
    "usage: vlm-media-server-bench [seconds per run=60] [rounds=3] [connections=1000]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int connections = argc > 3 ? std::atoi(argv[3]) : 1000;
    // Every connection held by the server takes a descriptor in this process. Children inherit the
    // limit, so it is set before nginx and wrk are started.
    rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // The servers get cores 0 and 1, wrk cores 2 and 3.
    cpu_set_t cores;
    // The set is uninitialised until it is cleared. Threads and processes created later inherit
    // the mask, so it has to be in place before the server starts.
    CPU_ZERO(&cores);
    CPU_SET(0, &cores);
    CPU_SET(1, &cores);
    ::sched_setaffinity(0, sizeof cores, &cores);

    // The process id keeps the folders of two benches running at once apart.
    const fs::path dir = fs::temp_directory_path() / ("vlm-media-bench-" + std::to_string(::getpid()));
    const QUuid project = QUuid::createUuid(), render = QUuid::createUuid();
    const auto upper = [](const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper().toStdString(); };
    // The same upper-case ids appear in the folder path here and in the video's URL below, so the
    // two must be built alike.
    const fs::path renders = dir / "projects2" / upper(project) / "renders" / upper(render);
    fs::create_directories(renders);
    {
        std::ofstream video(renders / "main_videographer.mp4", std::ios::binary);
        // A block of 1 MiB whose byte pattern repeats every 256 bytes, written 64 times: a file of
        // 64 MiB, well beyond the end of the range requested later.
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 31);
        for (int i = 0; i < 64; ++i)
            video << block;
    }
    ServerJumpInfo jump;
    jump.name = "Bench";
    jump.uuid = project;
    jump.renderId = render;
    const RenderType main{RenderKind::main, RenderSource::videographer};
    jump.renderTypeInfo = {{main, true}};
    jump.renderDisplayInfo = {{main, DisplayState::available}};
    const JumpsResponse list({jump}, {}, TVDropzoneInfo{"Bench", 50, 100, {}, {}}, upper(QUuid::createUuid()));
    // wrk's connections all come from 127.0.0.1 and stand for as many viewers: the per-address share is theirs.
    http::Server::Options options;
    options.maxConnectionsPerAddress = std::size_t(connections);
    // The callbacks hold references to the list and the folder, which are declared earlier and so
    // outlive the server.
    LocalMediaServer server([&] { return list; },
                            {[&](const QUuid& id) { return dir / "projects2" / upper(id); }, dir / "posters2",
                             dir / "serverImageCache"},
                            18900, options);
    if (!server.start())
        return 1;
    // The port is read back after the start, as it need not be the 18900 passed in.
    const auto ours = *server.port();

    // nginx over the same files, at the same paths.
    const std::uint16_t theirs = 18950;
    const std::string videoPath = "/2/vid/" + upper(project) + "/main/videographer/" + upper(render);
    fs::create_directories(dir / "nginx" / "logs");
    // nginx answers the jump list from a fixed file with the same JSON. The temporary stream
    // closes at the end of the statement, so the file is complete before nginx reads it; the same
    // goes for the configuration below.
    std::ofstream(dir / "jumps.json") << list.toJson().dump(2);
    std::ofstream(dir / "nginx" / "nginx.conf")
        << "daemon off; worker_processes 2; pid " << (dir / "nginx" / "nginx.pid").string() << ";\n"
        << "error_log " << (dir / "nginx" / "logs" / "error.log").string() << ";\n"
        << "events { worker_connections 8192; }\n"
        << "http { access_log off; sendfile on; tcp_nopush on; keepalive_requests 100000;\n"
        << "  client_body_temp_path " << (dir / "nginx").string() << "; proxy_temp_path " << (dir / "nginx").string()
        << "; fastcgi_temp_path " << (dir / "nginx").string() << "; uwsgi_temp_path " << (dir / "nginx").string()
        << "; scgi_temp_path " << (dir / "nginx").string() << ";\n"
        << "  server { listen 127.0.0.1:" << theirs << ";\n"
        << "    location = /2/jumps { default_type application/json; alias " << (dir / "jumps.json").string() << "; }\n"
        << "    location = " << videoPath << " { default_type video/mp4; alias "
        << (renders / "main_videographer.mp4").string() << "; } } }\n";
    // taskset replaces itself with nginx, and "daemon off" keeps nginx in the foreground, so this
    // pid stays that of the nginx master, which is signalled and waited for at the end. If the
    // exec fails, _exit leaves without running the parent's exit handlers or flushing its copied
    // buffers.
    const pid_t nginx = ::fork();
    if (nginx == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // no nginx left behind on our ports if the bench is killed
        ::execlp("taskset", "taskset", "-c", "0,1", "nginx", "-p", (dir / "nginx").c_str(), "-c",
                 (dir / "nginx" / "nginx.conf").c_str(), nullptr);
        ::_exit(127);
    }
    ::sleep(1);

    // The first value is the baseline, taken after the server has started but before any load.
    std::vector<long> resident{residentKiB()};
    struct Scenario {
        std::string name, path, header;
    };
    // Both ends of a byte range are included: 1310719 - 1048576 + 1 = 262144 bytes, which is 256
    // KiB from the second MiB of the file.
    const std::vector<Scenario> scenarios{{"jump list", "/2/jumps", ""},
                                          {"ranged video (256 KiB)", videoPath, "Range: bytes=1048576-1310719"}};
    std::string commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine += (i ? " " : "") + std::string(argv[i]);
    std::printf("%s\n%d connections, %d s per run, %d rounds, servers on %d cores (0-1; nginx: 2 workers), wrk -t2 "
                "on cores 2-3; load average %s\n",
                commandLine.c_str(), connections, seconds, rounds, vlm::test::usableCores(), loadAverage().c_str());
    std::vector<std::string> summary;
    bool clean = true;
    for (const auto& s : scenarios) {
        std::vector<double> ourReq, ourBytes, theirReq, theirBytes;
        long ourErrors = 0, theirErrors = 0;
        for (int r = 0; r < rounds; ++r) {
            // Alternate which server goes first.
            for (int k = 0; k < 2; ++k) {
                // Round 0 runs ours and then nginx, round 1 nginx and then ours, so a drift of the
                // machine during the bench doesn't always hit the same server.
                const bool oursNow = (r + k) % 2 == 0;
                const auto f = wrk("http://127.0.0.1:" + std::to_string(oursNow ? ours : theirs) + s.path, s.header,
                                   seconds, connections);
                (oursNow ? ourReq : theirReq).push_back(f.requests);
                (oursNow ? ourBytes : theirBytes).push_back(f.bytes);
                (oursNow ? ourErrors : theirErrors) += f.errors;
                // Read only after runs of ours: with 3 rounds and two scenarios the list ends up
                // with 7 values, the baseline included.
                if (oursNow)
                    resident.push_back(residentKiB());
                std::printf("  %s round %d %-5s %10.0f req/s %8.1f MB/s errors %ld (load %s)%s%s\n", s.name.c_str(),
                            r + 1, oursNow ? "ours" : "nginx", f.requests, f.bytes / 1048576, f.errors,
                            loadAverage().c_str(), f.errorKinds.empty() ? "" : ": ", f.errorKinds.c_str());
                std::fflush(stdout);
            }
        }
        // The ratios are made from these medians, not from the ratios of single rounds, so one odd
        // run out of three doesn't shift them.
        const double rq = median(ourReq), rqN = median(theirReq), by = median(ourBytes), byN = median(theirBytes);
        char line[640];
        // Each division is guarded, so a server that answered nothing gives 0 rather than a
        // division by zero. Bytes per answer is the byte rate divided by the request rate; for the
        // range it should lie a little above 262144.
        std::snprintf(line, sizeof line,
                      "%-24s ours %10.0f req/s %8.1f MB/s errors %ld | nginx %10.0f req/s %8.1f MB/s errors %ld | "
                      "ratio req %.2f bytes %.2f (bytes per answer with its head: ours %.0f, nginx %.0f)",
                      s.name.c_str(), rq, by / 1048576, ourErrors, rqN, byN / 1048576, theirErrors,
                      rqN > 0 ? rq / rqN : 0, byN > 0 ? by / byN : 0, rq > 0 ? by / rq : 0, rqN > 0 ? byN / rqN : 0);
        summary.emplace_back(line);
        // Only our server decides the exit code: an error in any of its runs or a median of zero
        // requests makes it 2. Errors of nginx are just printed.
        clean = clean && ourErrors == 0 && rq > 0;
    }
    std::printf("medians of %d rounds (load average %s):\n", rounds, loadAverage().c_str());
    for (const auto& line : summary)
        std::printf("%s\n", line.c_str());
    std::printf("server resident memory after each run of ours (KiB):");
    for (const long kib : resident)
        std::printf(" %ld", kib);
    std::printf("\n");
    ::kill(nginx, SIGTERM);
    ::waitpid(nginx, nullptr, 0);
    // The server stops before its files are removed. The error code overload keeps a failed
    // removal from throwing, so the exit code still tells the bench's result.
    server.stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return clean ? 0 : 2;
}
