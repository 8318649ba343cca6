/*
 * Turns the errno of a failed read or write into the file-error code staff see; an errno not
 * listed gets the general unknown code.
 */
#include "Velmora/Models/Importer/FileError.h"

#include <cerrno>

namespace vlm {

int FileError::readCode(int posixCode) {
    switch (posixCode) {
    case ENOENT:
    case ENOTDIR:
        return readNoSuchFile;
    case EACCES:
    case EPERM:
        return readNoPermission;
    default:
        return readUnknown;
    }
}

int FileError::writeCode(int posixCode) {
    switch (posixCode) {
    case EEXIST:
        return writeFileExists;
    // A used-up quota and a file over the size limit count as out of space too.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return writeOutOfSpace;
    case EACCES:
    case EPERM:
        return writeNoPermission;
    case EROFS:
        return writeVolumeReadOnly;
    default:
        return writeUnknown;
    }
}

} // namespace vlm
