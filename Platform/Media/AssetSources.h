// One file's tracks as the sources of a movie export: its video fitted into the output frame (aspect kept,
// centred on black, converted to BT.709 4:2:0 limited range by libswscale) and its sound at the output's rate
// and channel count. What a file exported without a composition shows. The display matrix is not applied here.
#pragma once

#include "Platform/Media/AudioSampleReader.h"
#include "Platform/Media/MovieExport.h"
#include "Platform/Media/VideoFrameReader.h"

#include <filesystem>
#include <memory>

namespace vlm {

class AssetVideoSource : public VideoFrameSource {
public:
    // Throws MediaError as VideoFrameReader does.
    AssetVideoSource(const std::filesystem::path& path, int width, int height);
    ~AssetVideoSource() override;

    // The frame the file shows at `time`, fitted into the output size.
    const AVFrame* frame(int64_t n, const MediaTime& time) override;

    const VideoFrameReader& reader() const;
    // Where the picture lands in the output frame (even coordinates).
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Rect placement() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

class AssetAudioSource : public AudioSource {
public:
    // The file's first audio track, resampled to `sampleRate`; a mono track feeds every channel, a track with
    // more channels than asked gives its first ones. Throws MediaError as AudioSampleReader does.
    AssetAudioSource(const std::filesystem::path& path, int sampleRate, int channelCount);

    AudioBuffer read(int64_t maxFrames) override;

private:
    AudioSampleReader m_reader;
    int m_channelCount;
};

} // namespace vlm
