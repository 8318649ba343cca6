/*
 * Runs the ffprobe and ffmpeg command lines through a shell and turns what they print into figures
 * a test can compare. Paths go through quoted() and commands through one of the two run() helpers,
 * depending on whether the exit status matters. The box list and the x264 settings are read
 * straight from the file's bytes instead, with no outside tool.
 */
#include "tests/support/MediaFixtures/FFprobe.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace vlm::test {

namespace {

// Single quotes keep the shell from interpreting the path; a quote inside it closes the string,
// adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The exit status is dropped, so callers must recognise a failure from the output. The pointer
// closes the pipe even when appending throws.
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

// Standard output of the command; its exit status in `status`.
std::string run(const std::string& command, int& status) {
    // A plain pointer, because the status is only available from the return value of pclose. It is
    // a wait status, 0 only when the shell exited with 0.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

// Turns "30000/1001" into about 29.97 and accepts a plain number too; empty text and a zero
// denominator such as "0/0" give 0.
double rational(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos)
        return text.empty() ? 0 : std::stod(text);
    const double den = std::stod(text.substr(slash + 1));
    return den == 0 ? 0 : std::stod(text.substr(0, slash)) / den;
}

} // namespace

WholePlayback playWhole(const std::filesystem::path& path) {
    WholePlayback out;
    int status = 0;
    // Parsing without exceptions gives a discarded value on bad output; duration and frame rate
    // then stay 0 and the decode below still runs.
    const auto probe = nlohmann::json::parse(
        run("ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate -show_entries format=duration "
            "-of json " + quoted(path), status),
        nullptr, false);
    if (!probe.is_discarded()) {
        if (probe.contains("format") && probe["format"].contains("duration"))
            out.duration = std::stod(probe["format"]["duration"].get<std::string>());
        if (probe.contains("streams") && !probe["streams"].empty())
            out.frameRate = rational(probe["streams"][0].value("avg_frame_rate", std::string()));
    }
    // One read of the whole file: every frame decoded (the first error stops it, and is fatal), counted in the
    // progress report, and the sound handed over as 8 kHz mono 16-bit samples.
    const auto folder = std::filesystem::temp_directory_path();
    // The process id keeps test processes running side by side from sharing these files.
    const auto stem = "vlm-play-" + std::to_string(::getpid()) + "-" + path.filename().string();
    const auto progress = folder / (stem + ".progress");
    const auto errors = folder / (stem + ".errors");
    constexpr int rate = 8000;
    // Standard output carries the raw samples, so progress and errors need files of their own.
    // Both maps are mandatory: a movie lacking either video or sound makes ffmpeg fail, and
    // decodedToEnd is then false.
    const auto pcm = run("ffmpeg -nostdin -v error -xerror -progress " + quoted(progress) + " -i " + quoted(path) +
                             " -map 0:v:0 -f null - -map 0:a:0 -ac 1 -ar 8000 -f s16le pipe:1 2>" + quoted(errors),
                         status);
    {
        std::ifstream in(errors);
        out.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::ifstream report(progress);
        std::string line;
        // The report repeats its frame count as decoding goes on, so the last one read is the
        // total.
        while (std::getline(report, line))
            if (line.rfind("frame=", 0) == 0)
                out.videoFrames = std::stoll(line.substr(6));
    }
    std::error_code ec;
    std::filesystem::remove(progress, ec);
    std::filesystem::remove(errors, ec);
    out.decodedToEnd = status == 0 && out.errors.empty();
    // Two bytes a sample.
    const auto samples = pcm.size() / 2;
    out.soundSeconds = double(samples) / rate;
    double total = 0;
    for (std::size_t second = 0; second * rate < samples; ++second) {
        double sum = 0;
        // The last window may be short: 20000 samples give windows of 8000, 8000 and 4000, each
        // divided by its own length.
        const std::size_t end = std::min(samples, (second + 1) * rate);
        for (std::size_t i = second * rate; i < end; ++i) {
            // Little-endian bytes, joined as unsigned so that a negative char does not spread its
            // sign into the high byte: 0x00 0x80 gives -32768.
            const auto v = std::int16_t(std::uint16_t(std::uint8_t(pcm[2 * i])) | (std::uint16_t(std::uint8_t(pcm[2 * i + 1])) << 8));
            sum += double(v) * double(v);
        }
        total += sum;
        const double rms = std::sqrt(sum / double(end - second * rate)) / 32768.0;
        // Pure digital silence has no logarithm, so -200 stands in for it.
        const double dbfs = rms > 0 ? 20 * std::log10(rms) : -200;
        out.secondsRmsDbfs.push_back(dbfs);
        // A quiet part-second at the end is listed in secondsRmsDbfs but not counted here.
        if (end - second * rate == rate && dbfs < -60)
            ++out.silentSeconds;
    }
    if (samples > 0) {
        // Taken from the summed squares, not by averaging the seconds' decibels, which would weigh
        // quiet seconds too heavily.
        const double rms = std::sqrt(total / double(samples)) / 32768.0;
        out.soundRmsDbfs = rms > 0 ? 20 * std::log10(rms) : -200;
    }
    return out;
}

nlohmann::json ffprobe(const std::filesystem::path& path) {
    const std::string out = run("ffprobe -v error -print_format json -show_streams -show_format " + quoted(path));
    auto json = nlohmann::json::parse(out, nullptr, false);
    // Output can be valid JSON and still describe no file, hence the second check.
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
    // Keeps only the flag digits; line breaks and separators are skipped.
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
        // Recorded before the size is examined, so a last box that is open-ended or has a bad size
        // is still listed.
        types.emplace_back(reinterpret_cast<char*>(head) + 4, 4);
        // A 32-bit size of 1 means the real size follows the type as 64 bits, big-endian, header
        // included.
        if (box == 1) {
            if (!file.read(reinterpret_cast<char*>(head) + 8, 8))
                break;
            box = 0;
            for (int i = 8; i < 16; ++i)
                box = (box << 8) | head[i];
        } else if (box == 0) {
            // Size 0 means the box runs to the end of the file, so nothing can follow it.
            break;
        }
        // A box cannot be smaller than its header; a 64-bit size of 0 would otherwise keep the
        // loop on the same spot forever.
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
    // The 9 is the length of "options: "; the text runs to the terminating zero byte, or to the
    // end of the file if there is none.
    return bytes.substr(options + 9, end == std::string::npos ? std::string::npos : end - options - 9);
}

namespace {

// The number after `key` in ffmpeg's report, from `from` on; none when the key is not there.
std::optional<double> numberAfter(const std::string& text, const std::string& key, std::size_t& from) {
    // The position moves past the key only on a match, so a failed search leaves the caller's
    // place as it was. The conversion stops at the first character that is not part of the number,
    // such as a unit.
    const auto at = text.find(key, from);
    if (at == std::string::npos)
        return std::nullopt;
    from = at + key.size();
    return std::stod(text.substr(from));
}

} // namespace

std::vector<SilentStretch> silentStretches(const std::filesystem::path& path, double noiseDb, double minSeconds) {
    int status = 0;
    // The filter reports through ffmpeg's log on standard error, which is merged into the output
    // because run() reads only that.
    const auto report = run("ffmpeg -nostdin -hide_banner -nostats -i " + quoted(path) + " -map 0:a:0 -af silencedetect=noise=" +
                                std::to_string(noiseDb) + "dB:d=" + std::to_string(minSeconds) + " -f null - 2>&1",
                            status);
    if (status != 0)
        throw std::runtime_error("ffmpeg silencedetect failed on " + path.string() + ": " + report);
    const double duration = std::stod(ffprobe(path).at("format").at("duration").get<std::string>());
    std::vector<SilentStretch> stretches;
    std::size_t at = 0;
    while (const auto start = numberAfter(report, "silence_start: ", at)) {
        // The end is searched from a copy, just behind its start. With starts at 3 and 9, a single
        // end at 5 and a duration of 12, the result is 3 to 5 and 9 to 12.
        std::size_t endAt = at;
        const auto end = numberAfter(report, "silence_end: ", endAt);
        stretches.push_back({*start, end ? *end : duration});
        if (end)
            at = endAt;
    }
    return stretches;
}

double lowBandMeanDbfs(const std::filesystem::path& path, double hz) {
    int status = 0;
    const auto cut = std::to_string(hz);
    // The same filter twice gives a steeper cut, so less of the sound above the limit leaks into
    // the mean.
    const auto report = run("ffmpeg -nostdin -hide_banner -nostats -i " + quoted(path) + " -map 0:a:0 -af lowpass=f=" + cut +
                                ",lowpass=f=" + cut + ",volumedetect -f null - 2>&1",
                            status);
    std::size_t at = 0;
    const auto mean = numberAfter(report, "mean_volume: ", at);
    if (status != 0 || !mean)
        throw std::runtime_error("ffmpeg volumedetect failed on " + path.string() + ": " + report);
    return *mean;
}

} // namespace vlm::test
