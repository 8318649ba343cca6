// MD5 of copied footage. Within one stream MD5 is strictly serial and costs a processor about as much time as
// the disk takes to write the bytes, so on a machine of two cores the digest, not the disk, held imports and
// backups back. Several files are copied at once, though, and their streams can be hashed side by side in the
// lanes of vector registers: Md5Together gathers the chunks that copying threads hand in and hashes them a
// lane each.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vlm {

class Md5 {
public:
    Md5();
    void update(const void* data, std::size_t length);
    std::array<unsigned char, 16> digest() const;
    std::string hex() const; // lower case

    static constexpr std::size_t blockSize = 64;
    static constexpr std::size_t lanes = 8;
    // Hashes `blocks` whole blocks of each of `count` (at most `lanes`) streams side by side; none of the streams
    // may hold a partial block.
    static void updateBlocksTogether(Md5* const* streams, const unsigned char* const* data, std::size_t count,
                                     std::size_t blocks);
    // The code that runs the lanes: the best this processor has, or (for tests) another of those it has.
    enum class LaneCode { portable, avx2, avx512 };
    static std::vector<LaneCode> laneCodesHere(); // best last
    static void updateBlocksTogether(Md5* const* streams, const unsigned char* const* data, std::size_t count,
                                     std::size_t blocks, LaneCode code);
    std::size_t partialLength() const { return std::size_t(m_length % blockSize); }

private:
    std::array<std::uint32_t, 4> m_state;
    std::uint64_t m_length = 0; // bytes taken in
    std::array<unsigned char, blockSize> m_partial{};
};

// Hashes chunks handed in by several threads at once together. A thread whose chunk waits and finds fewer than
// `hashers` threads hashing becomes one: it hashes its own chunk side by side with others that wait, until its
// own is done. With one hasher every stream shares the lanes (least processor time); with more, streams wait
// less for each other where processors are at hand.
class Md5Together {
public:
    explicit Md5Together(std::size_t hashers = 1) : m_hashers(hashers ? hashers : 1) {}
    // Blocks until `data` is part of `md5`.
    void update(Md5& md5, const void* data, std::size_t length);
    // One per process: with up to four processors, a hasher for every two; with more, one for each.
    static Md5Together& shared();

    // How many streams a round hashed side by side on average (for benchmarks).
    double meanLanes() const;

private:
    struct Request {
        Md5* md5;
        const unsigned char* data;
        std::size_t blocks;
        bool taken = false; // in a hasher's round
        bool done = false;
    };
    void hashUntilDone(Request& own, std::unique_lock<std::mutex>& lock);

    const std::size_t m_hashers;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Request*> m_waiting;
    std::size_t m_hashing = 0;
    std::uint64_t m_rounds = 0;
    std::uint64_t m_laneRounds = 0;
};

} // namespace vlm
