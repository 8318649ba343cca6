#include "tests/support/MediaFixtures/FFprobe.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace vlm::test {

namespace {

std::string quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

} // namespace

nlohmann::json ffprobe(const std::filesystem::path& path) {
    const std::string out = run("ffprobe -v error -print_format json -show_streams -show_format " + quoted(path));
    auto json = nlohmann::json::parse(out, nullptr, false);
    if (json.is_discarded() || !json.contains("streams"))
        throw std::runtime_error("ffprobe could not read " + path.string());
    return json;
}

nlohmann::json ffprobeStream(const nlohmann::json& probe, const std::string& codecType) {
    for (const auto& stream : probe.at("streams"))
        if (stream.value("codec_type", "") == codecType)
            return stream;
    return nullptr;
}

std::vector<bool> ffprobeKeyFrames(const std::filesystem::path& path) {
    const std::string out = run("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 " +
                                quoted(path));
    std::vector<bool> keys;
    for (char c : out)
        if (c == '0' || c == '1')
            keys.push_back(c == '1');
    return keys;
}

std::vector<std::string> topLevelBoxes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> types;
    file.seekg(0, std::ios::end);
    const uint64_t size = static_cast<uint64_t>(file.tellg());
    uint64_t at = 0;
    while (at + 8 <= size) {
        unsigned char head[16];
        file.seekg(static_cast<std::streamoff>(at));
        if (!file.read(reinterpret_cast<char*>(head), 8))
            break;
        uint64_t box = (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
        types.emplace_back(reinterpret_cast<char*>(head) + 4, 4);
        if (box == 1) {
            if (!file.read(reinterpret_cast<char*>(head) + 8, 8))
                break;
            box = 0;
            for (int i = 8; i < 16; ++i)
                box = (box << 8) | head[i];
        } else if (box == 0) {
            break;
        }
        if (box < 8)
            break;
        at += box;
    }
    return types;
}

std::string x264Settings(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto start = bytes.find("x264 - core");
    if (start == std::string::npos)
        return {};
    const auto options = bytes.find("options: ", start);
    if (options == std::string::npos)
        return {};
    const auto end = bytes.find('\0', options);
    return bytes.substr(options + 9, end == std::string::npos ? std::string::npos : end - options - 9);
}

} // namespace vlm::test
