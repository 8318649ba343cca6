// The whole GoPro parse of an arbitrary file image, through a real file: track reader, batched payload reads,
// damaged-payload skips, KLV walk, scaling into the samples, and the conversion to value types.
#include "GoProParser/GpParser.h"
#include "GoProParser/GpResult.h"

#include <string>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (4u << 20))
        return 0;
    const int fd = memfd_create("gopro", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) == ssize_t(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const vlm::GpResult result = vlm::parseGoProFilePath(path);
        (void)result;
    }
    close(fd);
    return 0;
}
