// Multipart upload speed on loopback against curl PUTting the same parts with the same parallelism (4 at a
// time) to the same stand-in object store, in alternating rounds, with medians and the ratios (of the parts
// step, and of the whole upload, where the command line's side takes the file's MD5 with openssl); and the
// peak memory of both sides. The stand-in runs in a forked process of its own so neither side's memory holds it.
//   vlm-upload-bench [MiB=1024] [rounds=3]
#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/ServerLocationProvider.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Models/Api/MultipartDirectUpload.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "tests/support/ObjectStore/ObjectStore.h"
#include "tests/support/WebService/StandInRoutes.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vlm;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kPart = MultipartDirectUpload::kPartSize;

// The stand-in in a child process: answers until the parent closes the pipe.
pid_t startStandIn(std::uint16_t& port, int& keepAlive) {
    int portPipe[2], lifePipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(lifePipe) != 0)
        std::exit(1);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(portPipe[0]);
        ::close(lifePipe[1]);
        test::WebService service;
        service.setJournalBodies(false);
        service.requireAuthorization("1234");
        test::ObjectStore store(service);
        // A sink both sides share, as cheap as it can be: the storage's hashing of each part took most of the
        // stand-in's processor time, on the processors of the machine under test.
        store.setKeepBytes(false);
        store.setDigestParts(false);
        service.start();
        std::uint16_t p = service.port();
        (void)!::write(portPipe[1], &p, sizeof p);
        char c;
        while (::read(lifePipe[0], &c, 1) > 0) {
        }
        service.stop();
        ::_exit(0);
    }
    ::close(portPipe[1]);
    ::close(lifePipe[0]);
    if (::read(portPipe[0], &port, sizeof port) != sizeof port)
        std::exit(1);
    keepAlive = lifePipe[1];
    return pid;
}

long peakKiB(int who) {
    rusage u {};
    ::getrusage(who, &u);
    return u.ru_maxrss;
}

double cpuSeconds(int who) {
    rusage u {};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process so far (it has not ended, so getrusage cannot tell).
double processCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is the 3rd field of the line, utime the 14th and stime the 15th.
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14)
            ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

long currentRssKiB() { return test::procStatusKiB("self", "VmRSS"); }

void makeSource(const fs::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 engine(42);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t written = 0; written < size;) {
        for (auto& w : block)
            w = engine();
        auto n = std::min<std::uint64_t>(block.size() * 8, size - written);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        written += n;
    }
}

// Part files for curl (-T sends a whole file).
std::vector<fs::path> splitParts(const fs::path& source, std::uint64_t size, const fs::path& dir) {
    std::ifstream in(source, std::ios::binary);
    std::vector<char> buffer(kPart);
    std::vector<fs::path> parts;
    for (std::uint64_t offset = 0, n = 1; offset < size; offset += kPart, ++n) {
        auto length = std::min<std::uint64_t>(kPart, size - offset);
        in.read(buffer.data(), std::streamsize(length));
        auto p = dir / fmt::format("part{}", n);
        std::ofstream(p, std::ios::binary).write(buffer.data(), std::streamsize(length));
        parts.push_back(p);
    }
    return parts;
}

// The largest resident size a curl run reached (its VmHWM, read while it runs).
long g_curlPeakKiB = 0;

std::string run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForStarted(-1);
    const qint64 pid = p.processId();
    while (!p.waitForFinished(5))
        g_curlPeakKiB = std::max(g_curlPeakKiB, test::procStatusKiB(std::to_string(pid), "VmHWM"));
    return p.readAllStandardOutput().toStdString();
}

struct CurlRound {
    double parts = 0; // the PUTs
    double whole = 0; // the file's MD5 (openssl), initiate, the PUTs and complete, as ours does them
};

// The whole upload from the command line: the file's MD5 with openssl, the initiate and complete requests
// with curl, every part PUT with curl, four at a time.
CurlRound curlRound(const std::string& base, const fs::path& source, std::uint64_t size,
                    const std::vector<fs::path>& parts) {
    CurlRound r;
    const auto wholeStart = Steady::now();
    const std::string digest = run("openssl", {"dgst", "-md5", "-binary", QString::fromStdString(source.string())});
    const std::string checksum = QByteArray::fromStdString(digest).toBase64().toStdString();
    nlohmann::json body = {{"filename", "bench.mp4"}, {"content_type", "video/mp4"}, {"service", "amazon"},
                           {"byte_size", size}, {"part_size", kPart}, {"checksum", checksum}};
    auto answer = nlohmann::json::parse(run("curl", {"-s", "--noproxy", "*", "-X", "POST", "-H", "Authorization: 1234",
                                                     "-H", "Content-Type: application/json", "-d",
                                                     QString::fromStdString(body.dump()),
                                                     QString::fromStdString(base + test::apiPath("multipart_uploads"))}));
    // No "Expect: 100-continue": the stand-in does not send interim answers, and curl would wait a second per part.
    QStringList args{"-s",         "--noproxy", "*", "-H", "Expect:", "-Z", "--parallel-max", "4", "-o", "/dev/null",
                     "-w", "%{url} %{http_code} %header{etag}\\n"};
    std::map<std::string, std::int64_t> numbers;
    for (const auto& u : answer["part_urls"]) {
        const auto number = u["part_number"].get<std::int64_t>();
        args << "-T" << QString::fromStdString(parts.at(std::size_t(number) - 1).string())
             << QString::fromStdString(u["url"].get<std::string>());
        numbers[u["url"].get<std::string>()] = number;
    }
    const auto start = Steady::now();
    std::istringstream lines(run("curl", args));
    r.parts = std::chrono::duration<double>(Steady::now() - start).count();
    std::map<std::int64_t, std::string> etags;
    for (std::string url, code, etag; lines >> url >> code >> etag;)
        if (code == "200" && numbers.count(url))
            etags[numbers[url]] = etag;
    if (etags.size() < parts.size())
        std::fprintf(stderr, "curl: not every part was stored\n");
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [number, etag] : etags)
        list.push_back({{"part_number", number}, {"etag", etag}});
    const nlohmann::json completion = {{"key", answer["key"]}, {"checksum", checksum}, {"parts", list}};
    const auto completed = run(
        "curl", {"-s", "--noproxy", "*", "-X", "POST", "-H", "Authorization: 1234", "-H", "Content-Type: application/json",
                 "-d", QString::fromStdString(completion.dump()),
                 QString::fromStdString(base + test::apiPath("multipart_uploads/" + answer["upload_id"].get<std::string>() +
                                                             "/complete"))});
    r.whole = std::chrono::duration<double>(Steady::now() - wholeStart).count();
    if (completed.find("signed_id") == std::string::npos)
        std::fprintf(stderr, "curl: the upload was not completed: %s\n", completed.c_str());
    return r;
}

// Times of the log lines that open and close the parts step.
struct PhaseLogger : log::Logger {
    std::chrono::system_clock::time_point partsStart, partsEnd;
    std::mutex mutex;
    void write(const log::Message& m) override {
        std::lock_guard lock(mutex);
        if (m.text.rfind("[MPUpload] Uploading ", 0) == 0)
            partsStart = m.timestamp;
        if (m.text == "[MPUpload] Completing multipart upload")
            partsEnd = m.timestamp;
    }
};

struct OurRound {
    double whole = 0;
    double parts = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

constexpr const char* kUsage = "usage: vlm-upload-bench [MiB=1024] [rounds=3]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    const std::uint64_t size = mib << 20;

    std::uint16_t port = 0;
    int keepAlive = -1;
    pid_t standIn = startStandIn(port, keepAlive);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    QCoreApplication app(argc, argv);
    auto dir = fs::temp_directory_path() / fmt::format("vlm-upload-bench-{}", ::getpid());
    fs::create_directories(dir);
    const auto source = dir / "bench.mp4";
    makeSource(source, size);
    const auto small = dir / "small.mp4";
    makeSource(small, std::min<std::uint64_t>(size, 128ull << 20));
    auto parts = splitParts(source, size, dir);

    const QUrl root(QString::fromStdString(base));
    Dependencies::Override<EndpointsKey> endpoints(std::make_shared<const Endpoints>(TestingServerLocationProvider(root, root)));
    Dependencies::Override<TokenProviderKey> tokens(std::make_shared<DummyTokenProvider>(std::string("1234")));
    Dependencies::Override<SessionProviderKey> sessions(SessionProviderKey::testValue());
    Dependencies::Override<UploadSessionManagerKey> uploads(
        std::make_shared<UploadSessionManager>(Session::Proxy::none));
    auto phases = std::make_shared<PhaseLogger>();
    log::Dispatcher::shared().addLogger(phases, log::Level::info);

    auto ours = [&](const fs::path& file) {
        OurRound r;
        bool done = false;
        auto job = [&]() -> QCoro::Task<void> {
            MultipartDirectUpload upload(file, MimeType::videoMp4, kPart, MultipartService::amazon);
            auto start = Steady::now();
            try {
                auto sending = upload.upload(false);
                co_await std::move(sending);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "upload failed: %s\n", e.what());
            }
            r.whole = std::chrono::duration<double>(Steady::now() - start).count();
            done = true;
        };
        auto task = job();
        // Sleeps until the next event: the overload with a time limit drops WaitForMoreEvents and would spin a
        // core the upload needs.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        log::Dispatcher::shared().flush();
        std::lock_guard lock(phases->mutex);
        r.parts = std::chrono::duration<double>(phases->partsEnd - phases->partsStart).count();
        return r;
    };

    const long baseline = currentRssKiB();
    ours(small);
    const long peakSmall = peakKiB(RUSAGE_SELF);
    std::vector<double> ourParts, ourWhole, curlParts, curlWhole;
    // Processor seconds per round: each client's own, and the stand-in's while it served that client.
    std::vector<double> ourCpu, curlCpu, standInForOurs, standInForCurl;
    auto ourSide = [&] {
        const double self = cpuSeconds(RUSAGE_SELF), store = processCpuSeconds(standIn);
        auto r = ours(source);
        ourCpu.push_back(cpuSeconds(RUSAGE_SELF) - self);
        standInForOurs.push_back(processCpuSeconds(standIn) - store);
        ourParts.push_back(r.parts);
        ourWhole.push_back(r.whole);
    };
    auto curlSide = [&] {
        const double children = cpuSeconds(RUSAGE_CHILDREN), store = processCpuSeconds(standIn);
        const CurlRound r = curlRound(base, source, size, parts);
        curlParts.push_back(r.parts);
        curlWhole.push_back(r.whole);
        curlCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - children);
        standInForCurl.push_back(processCpuSeconds(standIn) - store);
    };
    for (int i = 0; i < rounds; ++i) {
        // Alternating, each side first in turn.
        if (i % 2 == 0) {
            ourSide();
            curlSide();
        } else {
            curlSide();
            ourSide();
        }
        std::printf("round %d: ours parts %.3f s (whole upload %.3f s), curl parts %.3f s (whole %.3f s); ratio "
                    "parts %.2fx, whole %.2fx; processor s: ours %.2f, stand-in for ours %.2f, curl and openssl %.2f, "
                    "stand-in for curl %.2f\n",
                    i + 1, ourParts.back(), ourWhole.back(), curlParts.back(), curlWhole.back(),
                    curlParts.back() / ourParts.back(), curlWhole.back() / ourWhole.back(), ourCpu.back(),
                    standInForOurs.back(), curlCpu.back(), standInForCurl.back());
    }
    const long peakBig = peakKiB(RUSAGE_SELF);
    const long curlPeak = g_curlPeakKiB;

    const double mbs = double(size) / (1 << 20);
    const double oursMedian = median(ourParts), curlMedian = median(curlParts), wholeMedian = median(ourWhole);
    std::printf("\n%llu MiB in %zu parts of 8 MiB, 4 in flight, %d rounds (medians)\n", (unsigned long long)mib,
                parts.size(), rounds);
    std::printf("ours, parts step:    %.3f s  %.0f MiB/s\n", oursMedian, mbs / oursMedian);
    std::printf("ours, whole upload:  %.3f s  %.0f MiB/s (MD5 of the file, initiate, parts, complete)\n", wholeMedian,
                mbs / wholeMedian);
    const double curlWholeMedian = median(curlWhole);
    std::printf("curl, parts:         %.3f s  %.0f MiB/s\n", curlMedian, mbs / curlMedian);
    std::printf("curl, whole upload:  %.3f s  %.0f MiB/s (MD5 of the file by openssl, initiate, parts, complete)\n",
                curlWholeMedian, mbs / curlWholeMedian);
    std::printf("ratio (throughput ours / curl), parts step: %.2fx\n", curlMedian / oursMedian);
    std::printf("ratio (throughput ours / curl), whole upload: %.2fx\n", curlWholeMedian / wholeMedian);
    std::printf("ratio (throughput ours / curl), whole upload vs curl parts: %.2fx\n", curlMedian / wholeMedian);
    std::printf("processor seconds (medians, with the file's MD5 on both sides): ours %.2f, stand-in while serving "
                "ours %.2f; curl and openssl %.2f, stand-in while serving curl %.2f\n",
                median(ourCpu), median(standInForOurs), median(curlCpu), median(standInForCurl));
    std::printf("memory: RSS before uploads %ld KiB; peak after a 128 MiB upload %ld KiB (+%ld); peak after %llu MiB "
                "uploads %ld KiB (+%ld); curl peak %ld KiB\n",
                baseline, peakSmall, peakSmall - baseline, (unsigned long long)mib, peakBig, peakBig - baseline, curlPeak);

    log::Dispatcher::shared().removeLogger(phases);
    ::close(keepAlive);
    ::waitpid(standIn, nullptr, 0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
