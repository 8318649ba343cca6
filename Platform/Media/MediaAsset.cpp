/*
 * Opens media files through libavformat and turns what the container says into a MediaAsset:
 * tracks, duration, metadata, and whether the file was cut short. The loading calls pass through
 * openOrThrow, which maps libav error codes to MediaError cases, and then describe, which checks
 * the file against its own boxes and sample index before working out the duration. The asset keeps
 * the path and no open context, so readSamples opens the file again. The helpers in the media
 * namespace work on a context the caller keeps open; they choose tracks, open decoders and answer
 * questions from the key frame index. Timestamps cross between stream time bases and MediaTime
 * here, with AV_NOPTS_VALUE and an invalid MediaTime standing for "unknown" on either side.
 */
#include "Platform/Media/MediaAsset.h"

#include "Platform/Media/CompleteMovie.h"
#include "Platform/Media/PlayableAudio.h"

#include "Insta360Parser/Insta360Trailer.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/StreamHeaders.h"
#include "TYHelpers/RegularFile.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace vlm {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------------------
// Opening

namespace media {

namespace {

// MP4 and QuickTime files start with one of these boxes; a file that does and still fails to open is damaged
// rather than not media at all.
bool looksLikeIsoMedia(const fs::path& path) {
    std::error_code error;
    const auto file = openRegularFile(path, error);
    char head[8] = {};
    std::size_t got = 0;
    // A file too short for one box header is not taken for ISO media, so openOrThrow reports it as
    // cannotOpen and not as damaged.
    if (!file || !readAt(file->fd.get(), 0, head, sizeof head, got) || got != sizeof head)
        return false;
    const std::string type(head + 4, 4);
    return type == "ftyp" || type == "moov" || type == "mdat" || type == "free" || type == "wide" ||
           type == "skip" || type == "pnot";
}

// Where the movie's boxes end: where an Insta360 camera's trailer (its telemetry, written after the last box)
// begins, else at the end of the file.
uint64_t boxesEnd(int fd, uint64_t fileSize) {
    Insta360Trailer::Tail tail;
    std::size_t got = 0;
    // The size test comes first because the subtraction is unsigned and would wrap for a file
    // shorter than the tail.
    if (fileSize < tail.size() || !readAt(fd, fileSize - tail.size(), tail.data(), tail.size(), got) || got != tail.size())
        return fileSize;
    const auto fields = Insta360Trailer::readTail(tail);
    // A tail whose numbers do not fit the file is taken as no trailer. With a believable one, a
    // file of 1000 bytes and a trailer of 200 has its boxes end at 800.
    if (!fields || fields->trailerSize < tail.size() || fields->trailerSize > fileSize)
        return fileSize;
    return fileSize - fields->trailerSize;
}

} // namespace

// Hops from box header to box header without reading the contents. With 100 bytes, boxes of 24 and
// 76 end exactly at 100 and pass; if the second claimed 80, 24 + 80 = 104 would run past the end
// and the answer is false. Fewer than 8 bytes left over at the end are ignored, and a file that
// cannot be opened or read counts as incomplete.
bool topLevelBoxesComplete(const fs::path& path) {
    std::error_code error;
    const auto file = openRegularFile(path, error);
    if (!file)
        return false;
    const auto size = boxesEnd(file->fd.get(), file->size);
    uint64_t at = 0;
    while (at + 8 <= size) {
        unsigned char head[16];
        std::size_t got = 0;
        if (!readAt(file->fd.get(), at, head, 8, got) || got != 8)
            return false;
        uint64_t boxSize = (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
        // A 32-bit size of 1 means the real size follows as a 64-bit big-endian number after the
        // type. Either size counts from the start of the box, header included, so it can be added
        // to `at` directly.
        if (boxSize == 1) {
            if (!readAt(file->fd.get(), at + 8, head + 8, 8, got) || got != 8)
                return false;
            boxSize = 0;
            for (int i = 8; i < 16; ++i)
                boxSize = (boxSize << 8) | head[i];
        } else if (boxSize == 0) {
            return true; // the last box runs to the end of the file
        }
        // A box cannot be smaller than its own header. This also stops a 64-bit size of 0, which
        // would leave `at` where it is and keep the loop running for ever.
        if (boxSize < 8)
            return false;
        if (at + boxSize > size)
            return false;
        at += boxSize;
    }
    return true;
}

namespace {

// The message names the file without its folder, and the detail follows after a colon only when
// there is one.
[[noreturn]] void fail(MediaError::Case kind, const fs::path& path, const std::string& detail, int code = 0) {
    std::string text = MediaError::describe(kind) + " (" + path.filename().string();
    if (!detail.empty())
        text += ": " + detail;
    text += ")";
    throw MediaError(kind, text, code);
}

} // namespace

// The returned context has at least one track. A path whose existence cannot be determined is
// reported as fileNotFound too, since the error code from the check is not looked at.
ff::FormatContext openOrThrow(const fs::path& path, const AVIOInterruptCB* interrupt, ff::ReadLimit* limit) {
    std::error_code ec;
    if (!fs::exists(path, ec))
        fail(MediaError::Case::fileNotFound, path, {}, AVERROR(ENOENT));
    // Does not return: each path through it ends in a throw, which is why the code after a call
    // may use the context. The order matters. Reaching the read limit and being cancelled both
    // arrive as AVERROR_EXIT, so the limit is asked first, and the look at the file's head comes
    // last, when no error code has settled the case.
    auto failed = [&path, limit](int error) {
        if (error == AVERROR_EXIT && limit && limit->reached)
            fail(MediaError::Case::cannotOpen, path,
                 "its tracks were not found in the first " + std::to_string(limit->most) + " bytes read", error);
        if (error == AVERROR_EXIT)
            fail(MediaError::Case::cancelled, path, {}, error);
        if (error == AVERROR(ENOENT))
            fail(MediaError::Case::fileNotFound, path, ff::errorText(error), error);
        if (error == ff::notRegularFile)
            fail(MediaError::Case::cannotOpen, path, ff::errorText(error), error);
        if (looksLikeIsoMedia(path))
            fail(MediaError::Case::damaged, path, ff::errorText(error), error);
        fail(MediaError::Case::cannotOpen, path, ff::errorText(error), error);
    };
    int error = 0;
    auto context = ff::openInput(path.string(), error, interrupt, false, limit);
    if (!context)
        failed(error);
    // Image-sequence readers take any file by its extension; a camera file is never one.
    if (context->iformat->flags & AVFMT_NOFILE)
        fail(MediaError::Case::cannotOpen, path, std::string("read as ") + context->iformat->name);
    // A camera's MP4 or MOV header describes its tracks fully; the stream probe, which decodes frames, is only
    // for what the header leaves out.
    if (!completeFromHeader(context.get())) {
        error = avformat_find_stream_info(context.get(), nullptr);
        if (error < 0)
            failed(error);
    }
    // An empty track list is an error even though the open succeeded; the file's head again
    // decides between damaged and cannotOpen.
    if (context->nb_streams == 0)
        fail(looksLikeIsoMedia(path) ? MediaError::Case::damaged : MediaError::Case::cannotOpen, path,
             "no tracks");
    return context;
}

// The pointer belongs to the context and must not be used after the context is closed.
AVStream* streamOrThrow(AVFormatContext* context, int index) {
    if (index < 0 || index >= static_cast<int>(context->nb_streams))
        throw MediaError(MediaError::Case::noSuchTrack,
                         MediaError::describe(MediaError::Case::noSuchTrack) + " (track " +
                             std::to_string(index) + ")");
    return context->streams[index];
}

// Builds the error but leaves the throwing to the caller, unlike fail above.
MediaError fileError(MediaError::Case kind, const fs::path& path, const std::string& detail, int code) {
    return MediaError(kind, MediaError::describe(kind) + " (" + path.filename().string() + ": " + detail + ")", code);
}

// An index given by the caller is binding: if it names a track of another type, this throws with
// `missing` as the detail and does not fall back to the first track of the right type. An index
// that does not exist already throws inside asset.track.
MediaTrack chooseTrack(const MediaAsset& asset, std::optional<int> index, MediaType type, const fs::path& path,
                       const std::string& missing) {
    std::optional<MediaTrack> chosen;
    if (index) {
        const MediaTrack& track = asset.track(*index);
        if (track.type == type)
            chosen = track;
    } else {
        chosen = asset.firstTrack(type);
    }
    if (!chosen)
        throw fileError(MediaError::Case::noSuchTrack, path, missing);
    return *chosen;
}

// Besides opening the decoder, this changes the input: the other streams are set to be discarded,
// so later reads from the context skip their packets. That setting stays after the call, so a
// second track cannot be read from the same context without resetting it. `stream` must belong to
// `input`.
ff::CodecContext openTrackDecoder(AVFormatContext* input, AVStream* stream, const fs::path& path, int threads) {
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = static_cast<int>(i) == stream->index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    int code = 0;
    ff::CodecContext decoder = ff::openDecoder(stream, code, false, threads);
    if (!decoder)
        throw fileError(MediaError::Case::decoderMissing, path, ff::errorText(code), code);
    return decoder;
}

int64_t indexedEnd(const AVStream* stream) {
    // The index functions take a non-const stream; it is only read here.
    auto* mutableStream = const_cast<AVStream*>(stream);
    const int count = avformat_index_get_entries_count(mutableStream);
    int64_t end = 0;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(mutableStream, i);
        // The furthest end is wanted, not that of the last entry, because file positions need not
        // rise with the index. An entry at 900 of 200 bytes gives 1100, which describe takes as
        // cut short in a file of 1000. An empty index gives 0 and so never raises that alarm.
        if (entry && entry->pos >= 0)
            end = std::max<int64_t>(end, entry->pos + entry->size);
    }
    return end;
}

// Takes and returns times in the stream's time base, on the presentation side. With a start time
// of 0 and a first index entry at -1024 the shift is 1024: a request for 5000 searches the index
// for 3976, and a key frame found at 3000 is returned as 4024.
int64_t keyFrameBefore(AVStream* stream, int64_t ts) {
    // The index counts in decode order; key frames are shown this much later (frames reordered around them).
    int64_t shift = 0;
    if (stream->start_time != AV_NOPTS_VALUE)
        if (const AVIndexEntry* first = avformat_index_get_entry(stream, 0))
            shift = std::max<int64_t>(0, stream->start_time - first->timestamp);
    // Without AVSEEK_FLAG_ANY the search stops at key frames, and BACKWARD picks the one at or
    // before the time. No index, or nothing that early, gives AV_NOPTS_VALUE, which callers must
    // test for.
    const int index = av_index_search_timestamp(stream, ts - shift, AVSEEK_FLAG_BACKWARD);
    if (index < 0)
        return AV_NOPTS_VALUE;
    const AVIndexEntry* entry = avformat_index_get_entry(stream, index);
    return entry ? entry->timestamp + shift : AV_NOPTS_VALUE;
}

// The length of as many frames as there are decoder threads, and at least two, in stream units. At
// 30 frames a second and a time base of 1/30000, four threads give 4000, while 0 or 1 threads give
// 2000. Without a usable frame rate the margin is 0.
int64_t seekMargin(const AVStream* stream, int threads) {
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    return av_rescale_q(std::max(2, threads), av_inv_q(rate), stream->time_base);
}

// Looks at all entries, key frames or not, and returns the index's own timestamp without the shift
// that keyFrameBefore adds, so the two results are not on the same footing when frames are
// reordered. An empty index gives AV_NOPTS_VALUE.
int64_t lastIndexedTimestamp(const AVStream* stream) {
    auto* mutableStream = const_cast<AVStream*>(stream);
    const int count = avformat_index_get_entries_count(mutableStream);
    int64_t last = AV_NOPTS_VALUE;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(mutableStream, i);
        if (entry && (last == AV_NOPTS_VALUE || entry->timestamp > last))
            last = entry->timestamp;
    }
    return last;
}

MediaType mediaTypeOf(const AVStream* stream) {
    switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        // Cover art is stored as a video stream holding one still picture. Calling it `other`
        // keeps firstTrack(video) from choosing it.
        return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) ? MediaType::other : MediaType::video;
    case AVMEDIA_TYPE_AUDIO:
        return MediaType::audio;
    case AVMEDIA_TYPE_SUBTITLE:
        return MediaType::subtitle;
    case AVMEDIA_TYPE_DATA:
        return stream->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd') ? MediaType::timecode : MediaType::data;
    default:
        return MediaType::other;
    }
}

// Rounds towards the past, so the result is never later than the time asked for: 2/3 s in a time
// base of 1/1000 becomes 666, where rounding to nearest would give 667. PASS_MINMAX lets the
// extreme int64 values through unscaled.
int64_t streamTimestamp(const AVStream* stream, const MediaTime& time) {
    if (!time.isNumeric() || time.timescale <= 0)
        return AV_NOPTS_VALUE;
    return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, stream->time_base,
                            static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
}

} // namespace media

// ---------------------------------------------------------------------------------------------------------
// Values

DisplayMatrix DisplayMatrix::rotation(int clockwiseDegrees, CGSize storedSize) {
    // The remainder of a negative number is negative in C++, hence the second step: -90 becomes
    // 270. Angles that are not quarter turns end up as identity.
    const int turn = ((clockwiseDegrees % 360) + 360) % 360;
    switch (turn) {
    case 90:
        // Turning about the origin moves the picture to negative coordinates; the last two numbers
        // bring it back. For a stored 1920x1080 frame, the corner (0, 0) lands at (1080, 0) and
        // (0, 1080) lands at (0, 0). `storedSize` is therefore the size before turning.
        return {0, 1, -1, 0, storedSize.height, 0};
    case 180:
        return {-1, 0, 0, -1, storedSize.width, storedSize.height};
    case 270:
        return {0, -1, 1, 0, 0, storedSize.width};
    default:
        return identity();
    }
}

// Exact comparison of doubles works here because displayMatrixOf divides whole numbers by a power
// of two, so 1, 0 and -1 come out exactly. The translation is not looked at. Mirrored, scaled or
// slanted matrices give nullopt.
std::optional<MediaOrientation> orientationOf(const DisplayMatrix& m) {
    if (m.a == 0 && m.b == 1 && m.c == -1 && m.d == 0)
        return MediaOrientation::right;
    if (m.a == 0 && m.b == -1 && m.c == 1 && m.d == 0)
        return MediaOrientation::left;
    if (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1)
        return MediaOrientation::up;
    if (m.a == -1 && m.b == 0 && m.c == 0 && m.d == -1)
        return MediaOrientation::down;
    return std::nullopt;
}

// Agrees with the two functions above: the matrix made by rotation(90) is read as `right`, which
// gives 90 again.
int clockwiseDegrees(MediaOrientation orientation) {
    switch (orientation) {
    case MediaOrientation::up:
        return 0;
    case MediaOrientation::right:
        return 90;
    case MediaOrientation::down:
        return 180;
    case MediaOrientation::left:
        return 270;
    }
    // Reached only by a value that is none of the four enumerators.
    return 0;
}

MediaTime mediaTimeOf(int64_t timestamp, int timeBaseNum, int timeBaseDen) {
    if (timestamp == AV_NOPTS_VALUE || timeBaseDen <= 0 || timeBaseNum <= 0)
        return MediaTime::invalid();
    // MediaTime takes a whole timescale, so a time base such as 1001/30000 needs its numerator
    // multiplied in: timestamp 2 becomes 2/30000 times 1001.
    if (timeBaseNum == 1)
        return MediaTime::make(timestamp, timeBaseDen);
    return MediaTime::make(timestamp, timeBaseDen).multiply(timeBaseNum);
}

std::optional<std::chrono::system_clock::time_point> parseMediaDate(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    char sep = 0;
    // All seven fields must be read, so a bare date is refused. The separator is read as any
    // character and then checked, since both 'T' and a blank occur.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%lf", &year, &month, &day, &sep, &hour, &minute,
                    &second) != 7 ||
        (sep != 'T' && sep != ' '))
        return std::nullopt;
    // Seconds may go up to just below 61 to let a leap second through.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second < 0 || second >= 61)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // Catches days that pass the range test above but are not in the calendar, such as 30
    // February.
    if (!date.ok())
        return std::nullopt;
    const auto wholeSeconds = static_cast<int64_t>(second);
    // Adding 0.5 rounds to the nearest microsecond: 30.25 splits into 30 s and 250000 µs. If
    // rounding reaches 1000000, the sum below carries it into the next second.
    const auto micros = static_cast<int64_t>((second - static_cast<double>(wholeSeconds)) * 1e6 + 0.5);
    return sys_days(date) + hours(hour) + minutes(minute) + seconds(wholeSeconds) + microseconds(micros);
}

// ---------------------------------------------------------------------------------------------------------
// Probe

namespace {

std::string lower(std::string text) {
    // The unsigned char matters: tolower is undefined for negative values, which bytes above 127
    // would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The order of `keys` is the order of preference, since the outer loop runs over them and not over
// the metadata. Keys must be given in lower case, because only the names in the file are lowered.
// An empty value counts as absent and the search goes on.
std::optional<std::string> firstOf(const std::map<std::string, std::string>& metadata,
                                   std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        for (const auto& [name, value] : metadata)
            if (lower(name) == key && !value.empty())
                return value;
    }
    return std::nullopt;
}

std::map<std::string, std::string> metadataOf(const AVDictionary* dictionary) {
    std::map<std::string, std::string> out;
    const AVDictionaryEntry* entry = nullptr;
    // Each call continues from the entry before it. emplace keeps the first value if a key occurs
    // twice.
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
        out.emplace(entry->key, entry->value);
    return out;
}

DisplayMatrix displayMatrixOf(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return DisplayMatrix::identity();
    // The matrix is 3 by 3, row by row, in 16.16 fixed point, so 65536 stands for 1.0. The third
    // column (elements 2, 5 and 8) is left out because a flat affine transform does not need it.
    const auto* m = reinterpret_cast<const int32_t*>(data);
    constexpr double fixed = 65536.0;
    return {m[0] / fixed, m[1] / fixed, m[3] / fixed, m[4] / fixed, m[6] / fixed, m[7] / fixed};
}

// A missing start counts as 0, but a missing duration makes the whole range invalid, and describe
// then leaves the track out when it looks for the asset's length.
MediaTimeRange rangeOf(const AVStream* stream) {
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    if (stream->duration == AV_NOPTS_VALUE || stream->duration < 0)
        return MediaTimeRange::invalid();
    return MediaTimeRange::make(media::streamTime(stream, start), media::streamTime(stream, stream->duration));
}

MediaTrack trackOf(const AVStream* stream) {
    MediaTrack track;
    // The index is the stream's place in the context and is what the lookups by index use; the id
    // is the container's own track number and may differ.
    track.index = stream->index;
    track.trackId = stream->id;
    track.type = media::mediaTypeOf(stream);
    const AVCodecParameters* par = stream->codecpar;
    track.codecTag = ff::fourCC(par->codec_tag);
    if (par->codec_id != AV_CODEC_ID_NONE && par->codec_id != AV_CODEC_ID_BIN_DATA)
        track.codecName = avcodec_get_name(par->codec_id);
    const auto metadata = metadataOf(stream->metadata);
    if (auto handler = firstOf(metadata, {"handler_name"})) {
        // QuickTime handler names often carry a length byte or padding; keep the readable part.
        std::string name = *handler;
        name.erase(std::remove_if(name.begin(), name.end(), [](unsigned char c) { return c < 32; }), name.end());
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        track.handlerName = name;
    }
    if (auto language = firstOf(metadata, {"language"}))
        track.language = *language;
    track.timeRange = rangeOf(stream);
    track.sampleCount = stream->nb_frames;

    if (track.type == MediaType::video) {
        if (par->width > 0 && par->height > 0)
            track.naturalSize = CGSize{static_cast<double>(par->width), static_cast<double>(par->height)};
        track.preferredTransform = displayMatrixOf(stream);
        // The average rate is preferred; r_frame_rate is libav's guess and serves when no average
        // is known. If neither is usable, the track's rate is left unset.
        AVRational rate = stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            track.nominalFrameRate = av_q2d(rate);
        // There is no descriptor when the pixel format is unknown, so format and bit depth then
        // stay at their defaults. The depth is that of the first component.
        if (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format))) {
            track.pixelFormat = desc->name;
            track.bitDepth = desc->comp[0].depth;
        }
    } else if (track.type == MediaType::audio) {
        track.sampleRate = par->sample_rate;
        track.channelCount = par->ch_layout.nb_channels;
    }
    return track;
}

} // namespace

MediaAsset MediaAsset::load(const fs::path& path) {
    return probe(path, false);
}

// Unlike load, returns an asset for a file that was cut short, with its mark set, where load
// throws `damaged`.
MediaAsset MediaAsset::loadAllowingCutShort(const fs::path& path) {
    return probe(path, true);
}

bool isCompleteMovie(const fs::path& path) {
    std::error_code error;
    // The error is tested last because a failed file_size returns a huge value that would pass the
    // test for 0.
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) == 0 || error)
        return false;
    try {
        // load itself throws for a file cut short, so a movie with missing samples ends in the
        // catch below and yields false.
        return MediaAsset::load(path).firstTrack(MediaType::video).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

MediaAsset MediaAsset::loadReadingAtMost(const fs::path& path, std::int64_t bytes) {
    ff::ReadLimit limit{bytes};
    // Closed before the limit its reads are checked against goes.
    const auto context = media::openOrThrow(path, nullptr, &limit);
    return describe(path, context.get(), false);
}

// Returns the reason the sound cannot be played, or nullopt when it can. Failures to open come
// back as text as well, so callers need no catch for them. The first audio track alone is judged.
std::optional<std::string> unplayableAudio(const fs::path& path) {
    try {
        const auto asset = MediaAsset::loadReadingAtMost(path, playableAudioProbeBytes);
        const auto audio = asset.firstTrack(MediaType::audio);
        if (!audio)
            return std::string("it has no sound");
        const AVCodecDescriptor* codec = avcodec_descriptor_get_by_name(audio->codecName.c_str());
        if (!codec || !avcodec_find_decoder(codec->id))
            return "its sound is of a kind that cannot be decoded (" + audio->codecTag + ")";
        // The asset's length stands in when the track has no range of its own.
        const auto length = audio->timeRange.isValid() ? audio->timeRange.duration : asset.duration();
        if (!length.isNumeric() || !(length > MediaTime::zero()))
            return std::string("its sound has no length");
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

MediaAsset MediaAsset::probe(const fs::path& path, bool allowCutShort) {
    const auto context = media::openOrThrow(path);
    return describe(path, context.get(), allowCutShort);
}

MediaAsset MediaAsset::describe(const fs::path& path, const AVFormatContext* context, bool allowCutShort) {
    MediaAsset asset;
    asset.m_path = path;

    std::error_code ec;
    // If the size cannot be read, `ec` is set and both checks for a cut-short file are skipped.
    const auto fileSize = static_cast<int64_t>(fs::file_size(path, ec));
    // A box that claims more bytes than the file holds: the file was cut short (index or samples missing).
    const bool isoMedia = std::string(context->iformat->name).find("mp4") != std::string::npos;
    // Done for the MP4 and QuickTime family alone, as other containers are not built from these
    // boxes.
    if (!ec && isoMedia && !media::topLevelBoxesComplete(path))
        asset.m_cutShort = true;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        // The container promises samples beyond the end of the file: it was cut short.
        if (!ec && media::indexedEnd(stream) > fileSize)
            asset.m_cutShort = true;
        asset.m_tracks.push_back(trackOf(stream));
    }

    if (asset.m_cutShort && !allowCutShort)
        throw MediaError(MediaError::Case::damaged, MediaError::describe(MediaError::Case::damaged) + " (" +
                                                        path.filename().string() + ": file is cut short)");

    // The asset lasts as long as its longest audio or video track; the container's own figure otherwise.
    MediaTime duration = MediaTime::invalid();
    // Ends are compared, not lengths: a track starting at 2 s and running 10 s makes the asset 12
    // s long.
    for (const auto& track : asset.m_tracks) {
        if ((track.type != MediaType::video && track.type != MediaType::audio) || !track.timeRange.isValid())
            continue;
        const MediaTime end = track.timeRange.end();
        if (!duration.isValid() || end > duration)
            duration = end;
    }
    if (!duration.isValid() && context->duration != AV_NOPTS_VALUE && context->duration >= 0)
        duration = MediaTime::make(context->duration, AV_TIME_BASE);
    asset.m_duration = duration;

    asset.m_metadata = metadataOf(context->metadata);
    // The first key with a value decides. If its text cannot be parsed the date stays empty,
    // without trying the next key.
    if (auto date = firstOf(asset.m_metadata, {"com.apple.quicktime.creationdate", "creation_time", "date"}))
        asset.m_creationDate = parseMediaDate(*date);
    asset.m_make = firstOf(asset.m_metadata, {"com.apple.quicktime.make", "make"});
    asset.m_model = firstOf(asset.m_metadata, {"com.apple.quicktime.model", "model"});
    return asset;
}

std::vector<MediaTrack> MediaAsset::tracks(MediaType type) const {
    std::vector<MediaTrack> out;
    for (const auto& track : m_tracks)
        if (track.type == type)
            out.push_back(track);
    return out;
}

std::optional<MediaTrack> MediaAsset::firstTrack(MediaType type) const {
    for (const auto& track : m_tracks)
        if (track.type == type)
            return track;
    return std::nullopt;
}

std::optional<MediaTrack> MediaAsset::firstTrack(const std::string& codecTag) const {
    for (const auto& track : m_tracks)
        if (track.codecTag == codecTag)
            return track;
    return std::nullopt;
}

// Compares the stored stream index and not the position in the list. The reference points into the
// asset and lives no longer than it does.
const MediaTrack& MediaAsset::track(int index) const {
    for (const auto& track : m_tracks)
        if (track.index == index)
            return track;
    throw MediaError(MediaError::Case::noSuchTrack,
                     MediaError::describe(MediaError::Case::noSuchTrack) + " (track " + std::to_string(index) + ")");
}

std::optional<MediaOrientation> MediaAsset::readOrientation(const fs::path& path) {
    int error = 0;
    // Goes past openOrThrow and describe: no stream probe and no check for a cut-short file, so
    // the answer comes from the header alone.
    auto context = ff::openInput(path.string(), error, nullptr, false);
    if (!context) {
        std::error_code ec;
        throw MediaError(fs::exists(path, ec) ? MediaError::Case::cannotOpen : MediaError::Case::fileNotFound,
                         MediaError::describe(MediaError::Case::cannotOpen) + " (" + path.filename().string() + ": " +
                             ff::errorText(error) + ")",
                         error);
    }
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (media::mediaTypeOf(context->streams[i]) == MediaType::video)
            return orientationOf(displayMatrixOf(context->streams[i]));
    return std::nullopt;
}

std::optional<MediaOrientation> MediaAsset::orientation() const {
    auto video = firstTrack(MediaType::video);
    if (!video)
        return std::nullopt;
    return orientationOf(video->preferredTransform);
}

// Samples come in file reading order, so with reordered frames their times need not rise. All
// their bytes are held in memory at once, and an error midway throws and drops what was read so
// far.
std::vector<MediaSample> MediaAsset::readSamples(int trackIndex) const {
    auto context = media::openOrThrow(m_path);
    AVStream* stream = media::streamOrThrow(context.get(), trackIndex);
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = static_cast<int>(i) == trackIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    std::vector<MediaSample> samples;
    auto packet = ff::makePacket();
    for (;;) {
        const int error = av_read_frame(context.get(), packet.get());
        if (error == AVERROR_EOF)
            break;
        if (error < 0)
            throw MediaError(MediaError::Case::damaged,
                             MediaError::describe(MediaError::Case::damaged) + " (" + m_path.filename().string() +
                                 ": " + ff::errorText(error) + ")",
                             error);
        if (packet->stream_index == trackIndex) {
            MediaSample sample;
            // Some packets carry no presentation time; the decode time is used for those.
            const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            sample.time = media::streamTime(stream, pts);
            sample.duration = packet->duration > 0 ? media::streamTime(stream, packet->duration) : MediaTime::invalid();
            sample.bytes.assign(packet->data, packet->data + packet->size);
            samples.push_back(std::move(sample));
        }
        // The packet is reused for the next read and has to give up its buffer first. The sample
        // took its own copy of the bytes above.
        av_packet_unref(packet.get());
    }
    return samples;
}

} // namespace vlm
