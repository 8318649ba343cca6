/*
 * Reads, describes, encodes and writes still images, choosing the library by the leading bytes and
 * not by the file name. JPEG goes to TurboJPEG and AVIF to libavif; OpenCV takes PNG, TIFF, BMP
 * and WebP, and also gets a second try at a JPEG or AVIF that its own decoder gave up on. HEIC is
 * recognised and described but its pixels are not decoded. Reading reports failure as an absent
 * value, while encoding and writing throw Fail. The path versions of read and info load the bytes
 * first and then share the in-memory code.
 */
#include "Platform/Imaging/ImageFile.h"

#include "Platform/Imaging/ExifBlock.h"
#include "TYHelpers/AtomicFile.h"
#include "Platform/Imaging/ImageScaling.h"

#include <avif/avif.h>
#include <turbojpeg.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

namespace vlm {

namespace {

namespace fs = std::filesystem;
using Bytes = std::span<const std::uint8_t>;

// These deleters tie the C libraries' handles to unique_ptr, so the early returns and throws below
// release them.
struct TjFree {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjFree>;
struct AvifDecoderFree {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
struct AvifEncoderFree {
    void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
};
struct AvifImageFree {
    void operator()(avifImage* i) const { avifImageDestroy(i); }
};
// Frees the pixel buffer on every way out of the scope. Anything still needed must be copied
// first.
struct AvifRGBPixels {
    avifRGBImage rgb{};
    ~AvifRGBPixels() { avifRGBImageFreePixels(&rgb); }
};
// Owns the encoder's output in the same way, including what a failed write may have left in it.
struct AvifRWData {
    avifRWData data = AVIF_DATA_EMPTY;
    ~AvifRWData() { avifRWDataFree(&data); }
};

// heic has metadata but no pixels here, other stands for the TIFF, BMP and WebP signatures, and
// unknown is refused everywhere.
enum class Kind { unknown, jpeg, png, avif, heic, other };

// Looks at no more than the first 12 bytes, which is why readImageBytes can call it on a 16-byte
// prefix.
Kind sniff(Bytes b) {
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return Kind::jpeg;
    if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
        return Kind::png;
    if (b.size() >= 12 && std::memcmp(b.data() + 4, "ftyp", 4) == 0) {
        // An ISO media file starts with a 4-byte box size, then "ftyp", then the brand at offset
        // 8.
        const std::string brand(reinterpret_cast<const char*>(b.data() + 8), 4);
        if (brand == "avif" || brand == "avis")
            return Kind::avif;
        if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "mif1" ||
            brand == "msf1" || brand == "hevc")
            return Kind::heic;
        // Another brand, such as that of an MP4 video, is no image, which keeps readImageBytes
        // from loading the rest of the file.
        return Kind::unknown;
    }
    // Other formats OpenCV reads: TIFF, BMP, WebP. Anything else is no image here.
    if (b.size() >= 4 && (std::memcmp(b.data(), "II*\0", 4) == 0 || std::memcmp(b.data(), "MM\0*", 4) == 0))
        return Kind::other;
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M')
        return Kind::other;
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
        return Kind::other;
    return Kind::unknown;
}

// Larger pictures than any camera makes are refused rather than allocated (a damaged or hostile header).
constexpr std::int64_t kMaxPixels = 400'000'000;
// One GiB; a file of exactly this size is still accepted.
constexpr std::uintmax_t kMaxFileBytes = 1ull << 30;

std::string typeIdentifier(Kind kind, Bytes b) {
    switch (kind) {
    case Kind::jpeg:
        return "public.jpeg";
    case Kind::png:
        return "public.png";
    case Kind::avif:
        return "public.avif";
    case Kind::heic:
        return "public.heic";
    case Kind::other:
        // Kind::other merges three formats, so the signatures are tested again to tell them apart.
        if (b.size() >= 4 && (std::memcmp(b.data(), "II*\0", 4) == 0 || std::memcmp(b.data(), "MM\0*", 4) == 0))
            return "public.tiff";
        if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M')
            return "com.microsoft.bmp";
        if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
            return "org.webmproject.webp";
        return {};
    case Kind::unknown:
        break;
    }
    return {};
}

// The whole file, but only when its first bytes say it is an image we read (a video is not read whole).
std::optional<std::vector<std::uint8_t>> readImageBytes(const fs::path& path) {
    std::error_code ec;
    // The error_code overload reports a missing file through ec instead of throwing.
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaxFileBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // A file under 16 bytes gets a buffer of its own size, so the short read does not count as a
    // failure.
    std::vector<std::uint8_t> bytes(std::min<std::uintmax_t>(size, 16));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!in || sniff(bytes) == Kind::unknown)
        return std::nullopt;
    if (size <= 16)
        return bytes;
    // Growing the vector keeps the 16 bytes already read, and the stream stands just behind them.
    bytes.resize(size);
    in.read(reinterpret_cast<char*>(bytes.data()) + 16, std::streamsize(size - 16));
    // A file that shrank after its size was taken delivers fewer bytes and is refused rather than
    // padded with zeros.
    if (in.bad() || std::uintmax_t(in.gcount()) != size - 16)
        return std::nullopt;
    return bytes;
}

// Brings OpenCV's decoded layouts to 8-bit RGBA. Sixteen-bit samples are divided by 257, which
// maps 65535 exactly to 255. A two-channel image has no case and gives an empty matrix, which the
// caller treats as a failure.
cv::Mat toRGBA(const cv::Mat& decoded) {
    cv::Mat eight = decoded;
    if (decoded.depth() == CV_16U)
        decoded.convertTo(eight, CV_8U, 1.0 / 257.0);
    else if (decoded.depth() != CV_8U)
        decoded.convertTo(eight, CV_8U);
    cv::Mat out;
    switch (eight.channels()) {
    case 1:
        cv::cvtColor(eight, out, cv::COLOR_GRAY2RGBA);
        break;
    case 3:
        cv::cvtColor(eight, out, cv::COLOR_BGR2RGBA);
        break;
    case 4:
        cv::cvtColor(eight, out, cv::COLOR_BGRA2RGBA);
        break;
    default:
        return {};
    }
    return out;
}

// May return an image larger than maxPixelSize, because the decoder offers fixed ratios only;
// decodeUnchecked does the exact scaling afterwards.
std::optional<Image> decodeJpeg(Bytes b, std::optional<double> maxPixelSize) {
    TjHandle tj(tjInitDecompress());
    if (!tj)
        return std::nullopt;
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), b.data(), static_cast<unsigned long>(b.size()), &w, &h, &subsamp,
                            &colorspace) != 0)
        return std::nullopt;
    // Let the decoder drop whole DCT scales first when only a small image is wanted.
    int outW = w, outH = h;
    if (maxPixelSize && *maxPixelSize > 0) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        // Picks the smallest size whose longer side still reaches the limit, so that the later
        // step only has to shrink. For 4000 by 3000 and a limit of 900, 1/4 gives 1000 by 750 and
        // is taken, while 1/8 gives 500 and is too small.
        for (int i = 0; i < count; ++i) {
            const int sw = TJSCALED(w, factors[i]);
            const int sh = TJSCALED(h, factors[i]);
            if (std::max(sw, sh) >= *maxPixelSize && sw * sh < outW * outH) {
                outW = sw;
                outH = sh;
            }
        }
    }
    // Checked on the reduced size and before the matrix is allocated; the widening keeps the
    // product from overflowing int.
    if (std::int64_t(outW) * outH > kMaxPixels || outW < 1 || outH < 1)
        return std::nullopt;
    cv::Mat rgba(outH, outW, CV_8UC4);
    // The decoder infers the scale from the requested width and height, so these must be values
    // that TJSCALED produced or the full size.
    if (tjDecompress2(tj.get(), b.data(), static_cast<unsigned long>(b.size()), rgba.data, outW,
                      static_cast<int>(rgba.step), outH, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0) {
        // A warning, for instance about data that ends early, still leaves a usable picture, so
        // only harder errors give up.
        if (tjGetErrorCode(tj.get()) != TJERR_WARNING)
            return std::nullopt;
    }
    return Image(rgba);
}

std::optional<Image> decodeAvif(Bytes b) {
    std::unique_ptr<avifDecoder, AvifDecoderFree> decoder(avifDecoderCreate());
    std::unique_ptr<avifImage, AvifImageFree> image(avifImageCreateEmpty());
    if (!decoder || !image)
        return std::nullopt;
    // hardware_concurrency may return 0 when the number is not known.
    decoder->maxThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (avifDecoderReadMemory(decoder.get(), image.get(), b.data(), b.size()) != AVIF_RESULT_OK)
        return std::nullopt;
    AvifRGBPixels pixels;
    // The defaults take the dimensions from the decoded image, so this follows the read. Format
    // and depth come before the allocation, which sizes the buffer by them.
    avifRGBImageSetDefaults(&pixels.rgb, image.get());
    pixels.rgb.format = AVIF_RGB_FORMAT_RGBA;
    pixels.rgb.depth = 8;
    avifRGBImageAllocatePixels(&pixels.rgb);
    if (avifImageYUVToRGB(image.get(), &pixels.rgb) != AVIF_RESULT_OK)
        return std::nullopt;
    const cv::Mat view(static_cast<int>(pixels.rgb.height), static_cast<int>(pixels.rgb.width), CV_8UC4,
                       pixels.rgb.pixels, pixels.rgb.rowBytes);
    // The view borrows the buffer that pixels frees on return, so the clone is needed.
    return Image(view.clone());
}

// Only parses the container, so the size and EXIF come without decoding pixels. The EXIF bytes
// belong to the decoder, and the fields read from them are copies that outlive it.
std::optional<ImageFileInfo> avifInfo(Bytes b) {
    std::unique_ptr<avifDecoder, AvifDecoderFree> decoder(avifDecoderCreate());
    if (!decoder || avifDecoderSetIOMemory(decoder.get(), b.data(), b.size()) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
        return std::nullopt;
    ImageFileInfo info;
    info.typeIdentifier = "public.avif";
    info.width = static_cast<int>(decoder->image->width);
    info.height = static_cast<int>(decoder->image->height);
    if (decoder->image->exif.size > 0) {
        // readFromTiff searches for the header itself, so the item can be passed on as it is.
        const auto fields = exif::readFromTiff(Bytes(decoder->image->exif.data, decoder->image->exif.size));
        info.orientation = fields.orientation;
        info.userComment = fields.userComment;
        info.dateTimeOriginal = fields.dateTimeOriginal;
    }
    return info;
}

std::vector<std::uint8_t> encodeJpeg(const Image& image, double quality) {
    TjHandle tj(tjInitCompress());
    if (!tj)
        throw ImageFile::Fail(ImageFile::Fail::Case::cannotEncode, "could not start the JPEG encoder");
    // A cropped image keeps the row step of its parent; the clone packs its rows. src also holds
    // the pixels until the encoder is done.
    const cv::Mat src = image.mat().isContinuous() ? image.mat() : image.mat().clone();
    // Quality 0.8 becomes 80. Zero and below become 1, the lowest value that TurboJPEG takes.
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj.get(), src.data, src.cols, static_cast<int>(src.step), src.rows, TJPF_RGBA, &out,
                               &size, TJSAMP_420, q, TJFLAG_ACCURATEDCT);
    // TurboJPEG allocates the output, so it must go back through tjFree. Taking ownership before
    // rc is checked also covers the throw, and the returned vector is copied before the buffer
    // goes.
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, &tjFree);
    if (rc != 0)
        throw ImageFile::Fail(ImageFile::Fail::Case::cannotEncode,
                              std::string("could not encode the JPEG: ") + tjGetErrorStr2(tj.get()));
    return {out, out + size};
}

// An APP1 "Exif" segment right after the start-of-image marker.
std::vector<std::uint8_t> withExifSegment(std::vector<std::uint8_t> jpeg, const std::vector<std::uint8_t>& tiff) {
    // The length counts its own two bytes, the six of "Exif\0\0" and the block, but not the FF E1
    // marker. A block of 100 bytes gives 108, written as 00 6C; the largest block that fits has
    // 65527 bytes.
    const std::size_t length = 2 + 6 + tiff.size();
    if (length > 0xFFFF)
        throw ImageFile::Fail(ImageFile::Fail::Case::cannotEncode, "the EXIF data is too large for a JPEG segment");
    std::vector<std::uint8_t> segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                         static_cast<std::uint8_t>(length & 0xFF), 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // The first two bytes are the start-of-image marker, which has to stay in front.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// Converts to 8-bit YUV with halved chroma in both directions, attaches the comment as an EXIF
// item and then encodes. The order matters: the encoder writes whatever the avifImage holds at the
// time of the call. A libavif error is passed on in Fail both as text and as its result code.
std::vector<std::uint8_t> encodeAvif(const Image& image, double quality, const std::optional<std::string>& comment) {
    using Fail = ImageFile::Fail;
    std::unique_ptr<avifImage, AvifImageFree> yuv(avifImageCreate(static_cast<uint32_t>(image.width()),
                                                                  static_cast<uint32_t>(image.height()), 8,
                                                                  AVIF_PIXEL_FORMAT_YUV420));
    if (!yuv)
        throw Fail(Fail::Case::cannotEncode, "could not make the AVIF image");
    yuv->yuvRange = AVIF_RANGE_FULL;
    const cv::Mat src = image.mat().isContinuous() ? image.mat() : image.mat().clone();
    avifRGBImage rgb{};
    avifRGBImageSetDefaults(&rgb, yuv.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    // The struct wants a mutable pointer because it also serves decoding; converting to YUV only
    // reads through it.
    rgb.pixels = const_cast<uint8_t*>(src.data);
    rgb.rowBytes = static_cast<uint32_t>(src.step);
    if (const avifResult r = avifImageRGBToYUV(yuv.get(), &rgb); r != AVIF_RESULT_OK)
        throw Fail(Fail::Case::cannotEncode, std::string("could not convert to YUV: ") + avifResultToString(r), r);
    if (comment) {
        const auto tiff = exif::tiffWithUserComment(*comment);
        avifImageSetMetadataExif(yuv.get(), tiff.data(), tiff.size());
    }
    std::unique_ptr<avifEncoder, AvifEncoderFree> encoder(avifEncoderCreate());
    if (!encoder)
        throw Fail(Fail::Case::cannotEncode, "could not start the AVIF encoder");
    // libavif's quantizer runs the other way from quality: 1.0 gives 0, 0.8 gives 12.6 rounded to
    // 13, and 0 gives 63.
    const int quantizer = std::clamp(static_cast<int>(std::lround((1.0 - quality) * AVIF_QUANTIZER_WORST_QUALITY)),
                                     AVIF_QUANTIZER_BEST_QUALITY, AVIF_QUANTIZER_WORST_QUALITY);
    // Equal minimum and maximum pin the quantizer, leaving the encoder no range to choose from.
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = quantizer;
    encoder->speed = 6;
    encoder->maxThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    AvifRWData out;
    if (const avifResult r = avifEncoderWrite(encoder.get(), yuv.get(), &out.data); r != AVIF_RESULT_OK)
        throw Fail(Fail::Case::cannotEncode, std::string("could not encode the AVIF: ") + avifResultToString(r), r);
    // The vector is built before out is destroyed, so the encoder's buffer is still valid while it
    // is copied.
    return {out.data.data, out.data.data + out.data.size};
}

} // namespace

std::optional<Image> ImageFile::read(const fs::path& path, const ImageReadOptions& options) {
    const auto bytes = readImageBytes(path);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes, options);
}

// Keeps OpenCV errors and failed allocations from reaching the caller, including those from the
// orientation and scaling steps. Other exception types pass through.
std::optional<Image> ImageFile::decode(Bytes bytes, const ImageReadOptions& options) {
    try {
        return decodeUnchecked(bytes, options);
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Decodes, then turns, then shrinks. The limit is on the longer side, which turning does not
// change, so both orders would give the same scale.
std::optional<Image> ImageFile::decodeUnchecked(Bytes bytes, const ImageReadOptions& options) {
    std::optional<Image> image;
    switch (sniff(bytes)) {
    case Kind::jpeg:
        image = decodeJpeg(bytes, options.maxPixelSize);
        break;
    case Kind::avif:
        image = decodeAvif(bytes);
        break;
    case Kind::heic:
    case Kind::unknown:
        return std::nullopt;
    case Kind::png:
    case Kind::other:
        break;
    }
    // Reached by PNG and other, and also by a JPEG or AVIF whose decoder returned nothing.
    if (!image) {
        try {
            // A one-row matrix header over the caller's bytes, without a copy; imdecode only reads
            // from it.
            const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8U, const_cast<std::uint8_t*>(bytes.data()));
            // Pixels stay as stored, so that the orientation is not applied twice. Alpha and
            // 16-bit depth also survive, for toRGBA to handle.
            const cv::Mat decoded = cv::imdecode(raw, cv::IMREAD_UNCHANGED | cv::IMREAD_IGNORE_ORIENTATION);
            if (decoded.empty())
                return std::nullopt;
            const cv::Mat rgba = toRGBA(decoded);
            if (rgba.empty())
                return std::nullopt;
            image = Image(rgba);
        } catch (const cv::Exception&) {
            return std::nullopt;
        }
    }
    if (options.applyOrientation) {
        // info parses the same bytes again. If it fails or finds no orientation, the image goes on
        // unturned.
        if (const auto meta = info(bytes); meta && meta->orientation)
            image = applyingOrientation(*image, *meta->orientation);
    }
    if (options.maxPixelSize) {
        // Never enlarges, and an image exactly at the limit is left alone. The JPEG that arrived
        // as 1000 by 750 for a limit of 900 is scaled by 0.9 here. If lanczosScaled returns
        // nothing, so does this method.
        const double longest = std::max(image->width(), image->height());
        if (*options.maxPixelSize > 0 && longest > *options.maxPixelSize)
            image = lanczosScaled(*image, *options.maxPixelSize / longest);
    }
    return image;
}

std::optional<ImageFileInfo> ImageFile::info(const fs::path& path) {
    const auto bytes = readImageBytes(path);
    if (!bytes)
        return std::nullopt;
    return info(*bytes);
}

// Describes an image by the cheapest route its format has: container parsing for AVIF, the header
// for JPEG, a full decode for the formats left to OpenCV. Width and height are those of the stored
// pixels, with the orientation reported beside them.
std::optional<ImageFileInfo> ImageFile::info(Bytes bytes) {
    const Kind kind = sniff(bytes);
    if (kind == Kind::unknown)
        return std::nullopt;
    if (kind == Kind::avif)
        return avifInfo(bytes);
    ImageFileInfo out;
    // For HEIC nothing below sets width and height, so they keep their initial values.
    out.typeIdentifier = typeIdentifier(kind, bytes);
    if (kind == Kind::jpeg) {
        TjHandle tj(tjInitDecompress());
        int subsamp = 0, colorspace = 0;
        if (!tj || tjDecompressHeader3(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &out.width,
                                       &out.height, &subsamp, &colorspace) != 0)
            return std::nullopt;
    } else if (kind != Kind::heic) {
        // This decode must not apply the orientation: decodeUnchecked asks info for it, which
        // would come back here with the same bytes.
        const auto image = decode(bytes);
        if (!image)
            return std::nullopt;
        out.width = image->width();
        out.height = image->height();
    }
    // Unreadable metadata gives empty fields, so it does not make the whole call fail.
    const auto fields = exif::readFromFile(bytes);
    out.orientation = fields.orientation;
    out.userComment = fields.userComment;
    out.dateTimeOriginal = fields.dateTimeOriginal;
    return out;
}

// Throws Fail for a null image before any library sees it. Quality and comment matter to JPEG and
// AVIF; the PNG branch uses neither.
std::vector<std::uint8_t> ImageFile::encode(const Image& image, ImageCodec codec, double quality,
                                            const std::optional<std::string>& userComment) {
    if (image.isNull())
        throw Fail(Fail::Case::cannotEncode, "there is no image to encode");
    switch (codec) {
    case ImageCodec::jpeg: {
        auto jpeg = encodeJpeg(image, quality);
        // TurboJPEG returns a finished stream, so the comment is spliced in afterwards; for AVIF
        // it goes in before encoding.
        return userComment ? withExifSegment(std::move(jpeg), exif::tiffWithUserComment(*userComment)) : jpeg;
    }
    case ImageCodec::avif:
        return encodeAvif(image, quality, userComment);
    case ImageCodec::png: {
        cv::Mat bgra;
        // imencode expects blue first, the reverse of the order that Image keeps.
        cv::cvtColor(image.mat(), bgra, cv::COLOR_RGBA2BGRA);
        std::vector<std::uint8_t> out;
        if (!cv::imencode(".png", bgra, out))
            throw Fail(Fail::Case::cannotEncode, "could not encode the PNG");
        return out;
    }
    }
    // Only a value outside the three enumerators gets here.
    throw Fail(Fail::Case::cannotEncode, "unknown image codec");
}

void ImageFile::write(const Image& image, const fs::path& path, ImageCodec codec, double quality,
                      const std::optional<std::string>& userComment) {
    // Encoding comes first, so an image that cannot be encoded leaves an existing file at the path
    // untouched.
    const auto bytes = encode(image, codec, quality, userComment);
    writeFileAtomically(path, bytes);
}

bool ImageFile::canEncode(ImageCodec codec) {
    // libavif can be built with decoders only, so the answer depends on the library at run time;
    // the other two codecs are taken as present.
    if (codec == ImageCodec::avif)
        return avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE) != nullptr;
    return true;
}

void writeFileAtomically(const fs::path& path, Bytes bytes) {
    using Fail = ImageFile::Fail;
    // A photo is an ordinary user file: read and write for everyone the umask lets through.
    try {
        writeFileWhole(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       {0666, std::nullopt});
    } catch (const std::system_error& e) {
        // The error number travels in Fail next to the text, so a caller can tell a full disk from
        // a missing folder without parsing the message.
        const int err = e.code().value();
        throw Fail(Fail::Case::cannotWrite, "could not write " + path.string() + ": " + std::strerror(err), err);
    }
}

} // namespace vlm
