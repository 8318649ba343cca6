// A new ZIP archive holding one file entry (deflate), written through libzip. libzip builds the archive under a
// temporary name beside the target and renames it when it closes, so a failure leaves no archive behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vlm {

class ZipWriteError : public std::runtime_error {
public:
    ZipWriteError(const std::string& what, int code) : std::runtime_error(what), m_code(code) {}
    int code() const { return m_code; } // libzip's ZIP_ER_* code

private:
    int m_code;
};

// Creates `archive` (which must not exist yet) with one entry `entryName` holding `bytes`, dated `modified`,
// default permissions. Throws ZipWriteError; a partly written archive is removed.
void writeSingleEntryZip(const std::filesystem::path& archive, const std::string& entryName, const std::string& bytes,
                         std::chrono::system_clock::time_point modified);

} // namespace vlm
