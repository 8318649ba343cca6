// Asks the ffprobe command line about a written movie, so tests check our output with a tool that is not ours:
// streams and format as JSON, each video frame's key flag, the order of the top-level MP4 boxes.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vlm::test {

// `ffprobe -show_streams -show_format` as JSON; throws std::runtime_error when ffprobe fails.
nlohmann::json ffprobe(const std::filesystem::path& path);
// The first stream of the kind ("video", "audio") from ffprobe(); a null value when there is none.
nlohmann::json ffprobeStream(const nlohmann::json& probe, const std::string& codecType);
// The key-frame flag of every video frame in presentation order.
std::vector<bool> ffprobeKeyFrames(const std::filesystem::path& path);
// Four-character types of the file's top-level boxes, in file order ("ftyp", "moov", "mdat", ...).
std::vector<std::string> topLevelBoxes(const std::filesystem::path& path);
// The x264 settings string that libx264 stores in the stream ("cabac=1 ref=1 ... bitrate=8000 ..."); empty
// when the file has none.
std::string x264Settings(const std::filesystem::path& path);

// What a customer's player gets from a movie, read by the ffmpeg command line to the end: every video frame
// and sound sample decoded (errors are fatal), the sound mixed to mono and measured per second.
struct WholePlayback {
    bool decodedToEnd = false;     // ffmpeg read every stream to its end without an error
    std::string errors;            // what ffmpeg reported when it did not
    double duration = 0;           // the container's duration, seconds
    std::int64_t videoFrames = 0;  // frames decoded
    double frameRate = 0;          // the video's average frame rate
    double soundSeconds = 0;       // samples decoded / sample rate
    double soundRmsDbfs = -200;    // over the whole sound
    int silentSeconds = 0;         // whole seconds whose RMS is below -60 dBFS
    std::vector<double> secondsRmsDbfs; // each second's RMS, the last part-second included
};
WholePlayback playWhole(const std::filesystem::path& path);

// The stretches ffmpeg's silencedetect finds in a movie's sound (below `noiseDb` for at least `minSeconds`);
// one that lasts to the end ends at the movie's duration. Throws std::runtime_error when ffmpeg fails.
struct SilentStretch {
    double start = 0;
    double end = 0;
};
std::vector<SilentStretch> silentStretches(const std::filesystem::path& path, double noiseDb, double minSeconds);
// The mean level (dBFS, ffmpeg's volumedetect) of a movie's sound below `hz`, the rest filtered away (two
// low-pass passes): how loud a low tone is beside high ones.
double lowBandMeanDbfs(const std::filesystem::path& path, double hz);

} // namespace vlm::test
