// Random access to the bytes of a clip, held in memory or read from its file. A file is read with pread, not
// mapped: a file cut short under the reader (a card pulled out, another program truncating it) is a failed
// read, where a mapping would stop the program with a bus error.
#pragma once

#include "TYHelpers/RegularFile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vlm {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The size when opened.
    virtual std::uint64_t size() const = 0;
    // The `length` bytes at `at` into `out`; false when they are not all there.
    virtual bool read(std::uint64_t at, std::size_t length, std::uint8_t* out) const = 0;
};

class MemoryBytes final : public ByteSource {
public:
    // The bytes must outlive the source.
    explicit MemoryBytes(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    bool read(std::uint64_t at, std::size_t length, std::uint8_t* out) const override;

private:
    std::span<const std::uint8_t> m_bytes;
};

// One thread at a time.
class FileBytes final : public ByteSource {
public:
    explicit FileBytes(RegularFile file) : m_file(std::move(file)) {}
    std::uint64_t size() const override { return m_file.size; }
    bool read(std::uint64_t at, std::size_t length, std::uint8_t* out) const override;

private:
    RegularFile m_file;
    // The box walk and the sample tables read four bytes at a time, in order: such reads come from a window
    // read ahead of them. Larger reads (samples, far apart in the file) are read as they are.
    mutable std::vector<std::uint8_t> m_window;
    mutable std::uint64_t m_windowAt = 0;
};

} // namespace vlm
