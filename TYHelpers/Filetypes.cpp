/*
 * Holds the extension lists as function-local statics: each is built on the first call, which C++
 * makes thread-safe, and the returned reference stays valid until static destruction. No extension
 * stands in two lists.
 */
#include "TYHelpers/Filetypes.h"

namespace vlm {

const std::vector<std::string>& Filetypes::photo() {
    static const std::vector<std::string> list{"png", "jpg", "jpeg", "tiff", "bmp", "gif"};
    return list;
}

const std::vector<std::string>& Filetypes::raw() {
    // "tif" is listed here but "tiff" in photo(), so the two spellings sort into different kinds.
    static const std::vector<std::string> list{
        "3fr", "ari", "arw", "bay", "crw", "cr2", "cr3", "cap", "dcs", "dcr", "dng", "drf", "eip", "erf",
        "fff", "gpr", "iiq", "k25", "kdc", "mdc", "mef", "mos", "mrw", "nef", "nrw", "obm", "orf", "pef",
        "ptx", "pxn", "r3d", "raf", "raw", "rwl", "rw2", "rwz", "sr2", "srf", "srw", "tif", "x3f"};
    return list;
}

const std::vector<std::string>& Filetypes::dynamic() {
    static const std::vector<std::string> list{"heic"};
    return list;
}

const std::vector<std::string>& Filetypes::movie() {
    static const std::vector<std::string> list{"mp4", "mkv", "mov", "mpg", "webm", "m4v", "m2v"};
    return list;
}

const std::vector<std::string>& Filetypes::mmw() {
    static const std::vector<std::string> list{"mmw"};
    return list;
}

} // namespace vlm
