// DJI MP4 reader through the file source (pread with its read-ahead window), on a file that may be cut short
// after it was opened, as a card pulled out mid-read leaves it. A file left whole must read exactly as the same
// bytes in memory do.
// Input: u16 LE reads before the cut (0xffff: no cut), u32 LE length the file is cut to (modulo its size + 1),
// then the file's bytes.
#include "DJIParser/DjiResult.h"
#include "TYHelpers/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr unsigned kNoCut = 0xffff;

// Cuts the file (through a descriptor of its own) just before the given read reaches the source.
class CutBeforeRead final : public vlm::ByteSource {
public:
    CutBeforeRead(const vlm::ByteSource& inner, int fd, unsigned readsBeforeCut, off_t cutTo)
        : m_inner(inner), m_fd(fd), m_readsBeforeCut(readsBeforeCut), m_cutTo(cutTo) {}
    std::uint64_t size() const override { return m_inner.size(); }
    bool read(std::uint64_t at, std::size_t length, std::uint8_t* out) const override {
        if (m_readsBeforeCut != kNoCut && m_reads++ == m_readsBeforeCut && ftruncate(m_fd, m_cutTo) != 0)
            std::abort();
        return m_inner.read(at, length, out);
    }

private:
    const vlm::ByteSource& m_inner;
    int m_fd;
    unsigned m_readsBeforeCut;
    off_t m_cutTo;
    mutable unsigned m_reads = 0;
};

// Named only while it is opened: libFuzzer's fork mode kills its workers, which then leave nothing behind.
const std::string& scratchPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/fuzz-dji-file-" + std::to_string(getpid());
    }();
    return path;
}

bool sameSamples(const void* a, const void* b, std::size_t bytes) { return bytes == 0 || std::memcmp(a, b, bytes) == 0; }

// Bit for bit, so that a NaN read the same way compares equal.
bool sameResult(const vlm::DjiResult& a, const vlm::DjiResult& b) {
    if (a.errorCode != b.errorCode || a.output.has_value() != b.output.has_value())
        return false;
    if (!a.output)
        return true;
    const auto& x = *a.output;
    const auto& y = *b.output;
    return x.deviceName == y.deviceName && x.protoName == y.protoName &&
           std::memcmp(&x.duration, &y.duration, sizeof x.duration) == 0 && x.accl.size() == y.accl.size() &&
           x.cori.size() == y.cori.size() &&
           sameSamples(x.accl.data(), y.accl.data(), x.accl.size() * sizeof(vlm::DjiAcclSample)) &&
           sameSamples(x.cori.data(), y.cori.data(), x.cori.size() * sizeof(vlm::DjiCoriSample));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes)
        return 0;
    const unsigned readsBeforeCut = unsigned(data[0]) | unsigned(data[1]) << 8;
    std::uint32_t cut = 0;
    for (int i = 0; i < 4; ++i)
        cut |= std::uint32_t(data[2 + i]) << (8 * i);
    const std::span<const uint8_t> image(data + kHeaderBytes, size - kHeaderBytes);

    const int fd = open(scratchPath().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    for (std::size_t written = 0; written < image.size();) {
        const ssize_t n = pwrite(fd, image.data() + written, image.size() - written, off_t(written));
        if (n <= 0)
            std::abort();
        written += std::size_t(n);
    }
    std::error_code error;
    auto file = vlm::openRegularFile(scratchPath(), error);
    unlink(scratchPath().c_str());
    if (!file)
        std::abort();
    const vlm::FileBytes bytes(std::move(*file));
    const CutBeforeRead source(bytes, fd, readsBeforeCut, off_t(cut % (image.size() + 1)));
    const auto fromFile = vlm::parseDjiBytes(source);
    close(fd);
    if (readsBeforeCut == kNoCut && !sameResult(fromFile, vlm::parseDjiData(image)))
        std::abort();
    return 0;
}
