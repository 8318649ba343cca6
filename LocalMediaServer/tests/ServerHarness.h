// A served data folder written by the test (one listed jump with main, highlights and freefall renders,
// photos, a poster), the server over it on a free loopback port range, and a raw HTTP client.
#pragma once

#include "LocalMediaServer/LocalMediaServer.h"
#include "Platform/Imaging/ImageFile.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/StringHelpers.h"
#include "tests/support/TestSupport.h"

#include <boost/asio.hpp>

#include <atomic>
#include <fstream>
#include <map>
#include <string>

namespace vlm::test {

struct RawAnswer {
    unsigned status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
};

// Sends the request text as it stands and reads the answer until the server closes; from another loopback
// address (a peer of its own) when one is given.
inline RawAnswer rawRequest(std::uint16_t port, const std::string& text, const std::string& from = {}) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    if (!from.empty()) {
        socket.open(asio::ip::tcp::v4());
        socket.bind({asio::ip::make_address(from), 0});
    }
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(socket, asio::buffer(text));
    std::string all;
    boost::system::error_code ec;
    std::array<char, 65536> buf{};
    while (true) {
        const auto n = socket.read_some(asio::buffer(buf), ec);
        all.append(buf.data(), n);
        if (ec)
            break;
    }
    RawAnswer a;
    const auto headEnd = all.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return a;
    std::istringstream head(all.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    if (line.size() >= 12)
        a.status = unsigned(std::stoi(line.substr(9, 3)));
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        for (auto& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        a.headers[name] = line.substr(colon + 2);
    }
    a.body = all.substr(headEnd + 4);
    return a;
}

inline RawAnswer get(std::uint16_t port, const std::string& target, const std::string& extraHeaders = {}) {
    return rawRequest(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders +
                                "\r\n");
}

// The first of `count` consecutive loopback ports that are all free now. Below the kernel's range of ports for
// outgoing connections: one that another test opens could otherwise take a port of the run before the test binds
// it ("Address already in use").
inline std::uint16_t freePortRun(int count) {
    namespace asio = boost::asio;
    asio::io_context io;
    int outgoingFrom = 32768;
    if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range)
        range >> outgoingFrom;
    const int first = 10000;
    const int bases = std::max(first + 1000, outgoingFrom) - count - first; // runs that end below that range
    const int start = int(::getpid() % (bases / 10)) * 10;
    for (int tried = 0; tried < bases / 37; ++tried) {
        const int base = first + (start + tried * 37) % bases;
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            asio::ip::tcp::acceptor a(io);
            boost::system::error_code ec;
            a.open(asio::ip::tcp::v6(), ec);
            a.set_option(asio::ip::v6_only(false), ec);
            a.bind({asio::ip::address_v6::any(), std::uint16_t(base + i)}, ec);
            ok = !ec;
        }
        if (ok)
            return base;
    }
    return 0;
}

inline std::string patternBytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

struct ServedFolder {
    TempDir dir;
    QUuid project = QUuid::createUuid();
    QUuid renderId = QUuid::createUuid();
    std::filesystem::path projects = dir / "projects2";
    std::filesystem::path posters = dir / "posters2";
    std::filesystem::path cache = dir / "serverImageCache";
    std::string video = patternBytes(1'000'003);
    std::string secret = "TOP-SECRET-OUTSIDE";
    std::atomic<int> builds{0};

    static std::string upper(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper().toStdString(); }
    std::filesystem::path projectFolder(const QUuid& id) const { return projects / upper(id); }
    std::filesystem::path renders() const { return projectFolder(project) / "renders" / upper(renderId); }

    ServedFolder() {
        writeFile(renders() / "main_videographer.mp4", video);
        writeFile(renders() / "highlights_videographer.mp4", video.substr(0, 1000));
        writeFile(renders() / "freefall_videographer.mp4", video.substr(0, 1000));
        writeFile(dir / "outside" / "secret.txt", secret);
        const auto jpeg = ImageFile::encode(Image::filled(64, 48, {10, 200, 30, 255}), ImageCodec::jpeg, 0.8);
        const auto photos = projectFolder(project) / "photos";
        std::filesystem::create_directories(photos / "older");
        writeFile(photos / upper(renderId) / "a#1.jpg", std::string(jpeg.begin(), jpeg.end()));
        writeFile(photos / upper(renderId) / "notes.txt", secret);
        const auto png = ImageFile::encode(Image::filled(40, 30, {0, 0, 255, 255}), ImageCodec::png, 1);
        writeFile(posters / "poster.png", std::string(png.begin(), png.end()));
        writeFile(posters / "readme.txt", secret);
    }

    JumpsResponse list() {
        ++builds;
        ServerJumpInfo jump;
        jump.name = "Ana Example";
        jump.uuid = project;
        jump.renderId = renderId;
        jump.featuredPhotos = {"a#1.jpg"};
        const RenderType main{RenderKind::main, RenderSource::videographer};
        const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
        const RenderType freefall{RenderKind::freefall, RenderSource::videographer};
        const RenderType insta{RenderKind::insta, RenderSource::videographer};
        const std::vector<RenderKind> entitled{RenderKind::main};
        for (const auto& [type, rendered] : std::vector<std::pair<RenderType, bool>>{
                 {main, true}, {highlights, true}, {freefall, true}, {insta, false}}) {
            jump.renderTypeInfo.push_back({type, rendered});
            jump.renderDisplayInfo.push_back(
                RenderDisplayInfo::derived(type, rendered, entitled, TvPreviewDisplay::wowOnly));
        }
        return JumpsResponse({jump}, {text::md5String("poster.png")}, TVDropzoneInfo{"Drop", 50, 100, {}, {}},
                             "0A0B0C0D-0000-4000-8000-000000000001");
    }

    LocalMediaServer::Folders folders() {
        return {[this](const QUuid& id) { return projectFolder(id); }, posters, cache};
    }
};

} // namespace vlm::test
