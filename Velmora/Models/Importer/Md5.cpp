/*
 * Computes MD5 digests, for one stream at a time or for up to eight streams side by side in vector
 * lanes. A single template of the block function serves both, and the lane code is built for
 * several instruction sets and picked at run time. Md5 keeps the state, the byte count and an
 * unfinished block; digest() pads a copy of these. Md5Together::update tops up the unfinished
 * block, queues the whole blocks as a Request, and then either hashes as a hasher or sleeps until
 * another thread has done the work. The queue and counters are guarded by one mutex, which is
 * released while blocks are hashed.
 */
#include "Velmora/Models/Importer/Md5.h"

#include "TYHelpers/Processors.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vlm {

namespace {

// Both word() and digest() copy bytes straight between memory and integers, so another byte order
// would give wrong digests without any error.
static_assert(std::endian::native == std::endian::little, "the message words are read as little-endian");

// Forced inlining lets the shared bodies take on the instruction set of the target-specific
// function that calls them; as separate functions they would be built for the baseline processor.
#define VLM_MD5_INLINE inline __attribute__((always_inline))

// Eight 32-bit lanes; with AVX2 one register, otherwise the compiler splits each operation in two.
typedef std::uint32_t Lanes8 __attribute__((vector_size(32)));

// The integer parts of 2^32 |sin(i + 1)|.
constexpr std::uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One block of the compression function, written once for a single stream (V = uint32_t) and for eight streams in
// lanes (V = Lanes8). `x` holds the block's sixteen message words.
template <class V> VLM_MD5_INLINE void compress(V* state, const V* x) {
    // The steps work on copies because the old state is added back at the end, so it has to stay
    // intact until then.
    V a = state[0], b = state[1], c = state[2], d = state[3];
// Picks bits without a branch: where b has a 1 the result takes c's bit, elsewhere d's. VLM_G does
// the same with d choosing between b and c.
#define VLM_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define VLM_G(b, c, d) ((c) ^ ((d) & ((b) ^ (c))))
#define VLM_H(b, c, d) ((b) ^ (c) ^ (d))
#define VLM_I(b, c, d) ((c) ^ ((b) | ~(d)))
// Adds the round function, one message word and the constant, rotates left by s, then adds b. With
// s = 7 the top 7 bits come back at the bottom through a >> 25. Operators work per lane when the
// operands are vectors.
#define VLM_STEP(f, a, b, c, d, k, s, t) /* t: the step's constant */                                                                              \
    a += f(b, c, d) + x[k] + kSines[t];                                                                       \
    a = ((a << (s)) | (a >> (32 - (s)))) + b;
    // Instead of moving values between variables, the argument order turns from step to step: a,
    // d, c, b are overwritten in turn. Word indexes for step i, modulo 16, are i, then 5i + 1, 3i
    // + 5 and 7i in the four groups of sixteen; step 17 reads word 86 mod 16 = 6.
    VLM_STEP(VLM_F, a, b, c, d, 0, 7, 0)
    VLM_STEP(VLM_F, d, a, b, c, 1, 12, 1)
    VLM_STEP(VLM_F, c, d, a, b, 2, 17, 2)
    VLM_STEP(VLM_F, b, c, d, a, 3, 22, 3)
    VLM_STEP(VLM_F, a, b, c, d, 4, 7, 4)
    VLM_STEP(VLM_F, d, a, b, c, 5, 12, 5)
    VLM_STEP(VLM_F, c, d, a, b, 6, 17, 6)
    VLM_STEP(VLM_F, b, c, d, a, 7, 22, 7)
    VLM_STEP(VLM_F, a, b, c, d, 8, 7, 8)
    VLM_STEP(VLM_F, d, a, b, c, 9, 12, 9)
    VLM_STEP(VLM_F, c, d, a, b, 10, 17, 10)
    VLM_STEP(VLM_F, b, c, d, a, 11, 22, 11)
    VLM_STEP(VLM_F, a, b, c, d, 12, 7, 12)
    VLM_STEP(VLM_F, d, a, b, c, 13, 12, 13)
    VLM_STEP(VLM_F, c, d, a, b, 14, 17, 14)
    VLM_STEP(VLM_F, b, c, d, a, 15, 22, 15)
    VLM_STEP(VLM_G, a, b, c, d, 1, 5, 16)
    VLM_STEP(VLM_G, d, a, b, c, 6, 9, 17)
    VLM_STEP(VLM_G, c, d, a, b, 11, 14, 18)
    VLM_STEP(VLM_G, b, c, d, a, 0, 20, 19)
    VLM_STEP(VLM_G, a, b, c, d, 5, 5, 20)
    VLM_STEP(VLM_G, d, a, b, c, 10, 9, 21)
    VLM_STEP(VLM_G, c, d, a, b, 15, 14, 22)
    VLM_STEP(VLM_G, b, c, d, a, 4, 20, 23)
    VLM_STEP(VLM_G, a, b, c, d, 9, 5, 24)
    VLM_STEP(VLM_G, d, a, b, c, 14, 9, 25)
    VLM_STEP(VLM_G, c, d, a, b, 3, 14, 26)
    VLM_STEP(VLM_G, b, c, d, a, 8, 20, 27)
    VLM_STEP(VLM_G, a, b, c, d, 13, 5, 28)
    VLM_STEP(VLM_G, d, a, b, c, 2, 9, 29)
    VLM_STEP(VLM_G, c, d, a, b, 7, 14, 30)
    VLM_STEP(VLM_G, b, c, d, a, 12, 20, 31)
    VLM_STEP(VLM_H, a, b, c, d, 5, 4, 32)
    VLM_STEP(VLM_H, d, a, b, c, 8, 11, 33)
    VLM_STEP(VLM_H, c, d, a, b, 11, 16, 34)
    VLM_STEP(VLM_H, b, c, d, a, 14, 23, 35)
    VLM_STEP(VLM_H, a, b, c, d, 1, 4, 36)
    VLM_STEP(VLM_H, d, a, b, c, 4, 11, 37)
    VLM_STEP(VLM_H, c, d, a, b, 7, 16, 38)
    VLM_STEP(VLM_H, b, c, d, a, 10, 23, 39)
    VLM_STEP(VLM_H, a, b, c, d, 13, 4, 40)
    VLM_STEP(VLM_H, d, a, b, c, 0, 11, 41)
    VLM_STEP(VLM_H, c, d, a, b, 3, 16, 42)
    VLM_STEP(VLM_H, b, c, d, a, 6, 23, 43)
    VLM_STEP(VLM_H, a, b, c, d, 9, 4, 44)
    VLM_STEP(VLM_H, d, a, b, c, 12, 11, 45)
    VLM_STEP(VLM_H, c, d, a, b, 15, 16, 46)
    VLM_STEP(VLM_H, b, c, d, a, 2, 23, 47)
    VLM_STEP(VLM_I, a, b, c, d, 0, 6, 48)
    VLM_STEP(VLM_I, d, a, b, c, 7, 10, 49)
    VLM_STEP(VLM_I, c, d, a, b, 14, 15, 50)
    VLM_STEP(VLM_I, b, c, d, a, 5, 21, 51)
    VLM_STEP(VLM_I, a, b, c, d, 12, 6, 52)
    VLM_STEP(VLM_I, d, a, b, c, 3, 10, 53)
    VLM_STEP(VLM_I, c, d, a, b, 10, 15, 54)
    VLM_STEP(VLM_I, b, c, d, a, 1, 21, 55)
    VLM_STEP(VLM_I, a, b, c, d, 8, 6, 56)
    VLM_STEP(VLM_I, d, a, b, c, 15, 10, 57)
    VLM_STEP(VLM_I, c, d, a, b, 6, 15, 58)
    VLM_STEP(VLM_I, b, c, d, a, 13, 21, 59)
    VLM_STEP(VLM_I, a, b, c, d, 4, 6, 60)
    VLM_STEP(VLM_I, d, a, b, c, 11, 10, 61)
    VLM_STEP(VLM_I, c, d, a, b, 2, 15, 62)
    VLM_STEP(VLM_I, b, c, d, a, 9, 21, 63)
#undef VLM_STEP
#undef VLM_I
#undef VLM_H
#undef VLM_G
#undef VLM_F
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Goes through memcpy because the caller's data may start at any address, for instance after a few
// bytes went into a partial block.
VLM_MD5_INLINE std::uint32_t word(const unsigned char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Serial by nature: the state left by one block is the input of the next. Zero blocks leave the
// state as it was.
void compressBlocks(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i, data += Md5::blockSize) {
        std::uint32_t x[16];
        for (int k = 0; k < 16; ++k)
            x[k] = word(data + 4 * k);
        compress(state, x);
    }
}

// Eight streams' states in, eight out; lanes without a stream read a block of zeros and are dropped.
VLM_MD5_INLINE void compressLanes(std::uint32_t (*states)[4], const unsigned char* const* data, std::size_t blocks) {
    // Turns the layout around, from one row per stream to one vector per state word, so that s[i]
    // holds word i of eight streams.
    Lanes8 s[4];
    for (int i = 0; i < 4; ++i)
        for (int lane = 0; lane < 8; ++lane)
            s[i][lane] = states[lane][i];
    for (std::size_t block = 0; block < blocks; ++block) {
        // The streams advance in step with one shared offset, which is why they must all supply
        // the same number of blocks.
        const std::size_t offset = block * Md5::blockSize;
        Lanes8 x[16];
        for (int k = 0; k < 16; ++k)
            x[k] = Lanes8{word(data[0] + offset + 4 * k), word(data[1] + offset + 4 * k),
                          word(data[2] + offset + 4 * k), word(data[3] + offset + 4 * k),
                          word(data[4] + offset + 4 * k), word(data[5] + offset + 4 * k),
                          word(data[6] + offset + 4 * k), word(data[7] + offset + 4 * k)};
        compress(s, x);
    }
    for (int i = 0; i < 4; ++i)
        for (int lane = 0; lane < 8; ++lane)
            states[lane][i] = s[i][lane];
}

// May run only where the processor has AVX2; laneCodesHere() makes that check.
__attribute__((target("avx2"))) void compressLanesAvx2(std::uint32_t (*states)[4], const unsigned char* const* data,
                                                       std::size_t blocks) {
    compressLanes(states, data, blocks);
}

// With AVX-512 on 256-bit registers a rotation and each round function are one instruction.
__attribute__((target("avx2,avx512f,avx512vl"))) void compressLanesAvx512(std::uint32_t (*states)[4],
                                                                          const unsigned char* const* data,
                                                                          std::size_t blocks) {
    compressLanes(states, data, blocks);
}

void compressLanesPortable(std::uint32_t (*states)[4], const unsigned char* const* data, std::size_t blocks) {
    compressLanes(states, data, blocks);
}

using LanesFunction = void (*)(std::uint32_t (*)[4], const unsigned char* const*, std::size_t);

// The portable code is the fallback for a value the switch does not return on.
LanesFunction lanesFunction(Md5::LaneCode code) {
    switch (code) {
    case Md5::LaneCode::avx512:
        return compressLanesAvx512;
    case Md5::LaneCode::avx2:
        return compressLanesAvx2;
    case Md5::LaneCode::portable:
        break;
    }
    return compressLanesPortable;
}

// Blocks handed to the lanes in one go, so streams that arrive meanwhile join soon.
constexpr std::size_t kRoundBlocks = 1024;

} // namespace

Md5::Md5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// With 50 bytes held and 100 coming in, 14 complete the held block, one whole block is hashed from
// the input directly, and the last 22 are kept.
void Md5::update(const void* data, std::size_t length) {
    auto p = static_cast<const unsigned char*>(data);
    // Has to be read before m_length grows, since it is derived from that count.
    std::size_t partial = partialLength();
    m_length += length;
    if (partial > 0) {
        const std::size_t take = std::min(length, blockSize - partial);
        std::memcpy(m_partial.data() + partial, p, take);
        p += take;
        length -= take;
        if (partial + take < blockSize)
            return;
        compressBlocks(m_state.data(), m_partial.data(), 1);
    }
    compressBlocks(m_state.data(), p, length / blockSize);
    std::memcpy(m_partial.data(), p + length / blockSize * blockSize, length % blockSize);
}

// Pads a copy, so the stream itself can take more data afterwards and be asked again.
std::array<unsigned char, 16> Md5::digest() const {
    Md5 last = *this;
    const std::uint64_t bits = m_length * 8;
    const std::size_t partial = partialLength();
    unsigned char padding[2 * blockSize] = {0x80};
    // Padding must leave exactly 8 bytes for the length at the end of a block. With 3 bytes held
    // it is 53 long (3 + 53 + 8 = 64); with 60 held the length no longer fits, so it is 60 long
    // and spills into a second block (60 + 60 + 8 = 128).
    const std::size_t padLength = (partial < 56 ? 56 : 120) - partial;
    last.update(padding, padLength);
    unsigned char lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    // Uses the bit count taken before padding, low byte first; the copy's own count already
    // includes the padding.
    last.update(lengthBytes, 8);
    std::array<unsigned char, 16> out{};
    std::memcpy(out.data(), last.m_state.data(), 16);
    return out;
}

std::string Md5::hex() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : digest()) {
        // High half first, so byte 0x0a gives "0a" and the text is 32 characters long.
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Probes the processor once and keeps the answer. The order matters: the default overload takes
// the last entry as the best.
std::vector<Md5::LaneCode> Md5::laneCodesHere() {
    static const std::vector<LaneCode> codes = [] {
        __builtin_cpu_init();
        std::vector<LaneCode> here{LaneCode::portable};
        if (__builtin_cpu_supports("avx2"))
            here.push_back(LaneCode::avx2);
        // Tests the same three features that compressLanesAvx512 is compiled for.
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
            here.push_back(LaneCode::avx512);
        return here;
    }();
    return codes;
}

void Md5::updateBlocksTogether(Md5* const* streams, const unsigned char* const* data, std::size_t count,
                               std::size_t blocks) {
    static const LaneCode best = laneCodesHere().back();
    updateBlocksTogether(streams, data, count, blocks, best);
}

// The streams must be distinct: each lane starts from its stream's stored state, so a stream
// listed twice would lose one lane's work.
void Md5::updateBlocksTogether(Md5* const* streams, const unsigned char* const* data, std::size_t count,
                               std::size_t blocks, LaneCode code) {
    // A lone stream gains nothing from lanes, so it takes the scalar path.
    if (count == 1) {
        streams[0]->m_length += blocks * blockSize;
        compressBlocks(streams[0]->m_state.data(), data[0], blocks);
        return;
    }
    // Sized for one full round; the spare lanes read it from the start each time, so a round
    // longer than kRoundBlocks would run past its end.
    static const std::vector<unsigned char> zeros(kRoundBlocks * blockSize);
    std::uint32_t states[lanes][4] = {};
    const unsigned char* lanesData[lanes];
    for (std::size_t done = 0; done < blocks;) {
        const std::size_t round = std::min(blocks - done, kRoundBlocks);
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            if (lane < count) {
                std::memcpy(states[lane], streams[lane]->m_state.data(), 16);
                lanesData[lane] = data[lane] + done * blockSize;
            } else {
                lanesData[lane] = zeros.data();
            }
        }
        lanesFunction(code)(states, lanesData, round);
        // Stops at count, which drops the results of the spare lanes.
        for (std::size_t lane = 0; lane < count; ++lane)
            std::memcpy(streams[lane]->m_state.data(), states[lane], 16);
        done += round;
    }
    // Adds whole blocks, so partialLength() remains 0 for these streams.
    for (std::size_t lane = 0; lane < count; ++lane)
        streams[lane]->m_length += blocks * blockSize;
}

// With 10 bytes held and 200 handed in, 54 fill the partial block, 128 go to the lanes as two
// blocks, and 18 are stored at the end. The stream is touched outside the lock too, so one Md5
// must not be fed by two threads at once.
void Md5Together::update(Md5& md5, const void* data, std::size_t length) {
    auto p = static_cast<const unsigned char*>(data);
    if (const std::size_t partial = md5.partialLength(); partial > 0) {
        const std::size_t take = std::min(length, Md5::blockSize - partial);
        md5.update(p, take);
        p += take;
        length -= take;
    }
    if (const std::size_t blocks = length / Md5::blockSize; blocks > 0) {
        // Lives on this thread's stack while other threads hold pointers to it. That works because
        // the loop below does not end before the request is done, and done requests leave the
        // queue under the same lock.
        Request own{&md5, p, blocks};
        std::unique_lock lock(m_mutex);
        m_waiting.push_back(&own);
        while (!own.done) {
            // A taken request is in another hasher's round; hashing it here as well would count
            // its bytes twice.
            if (!own.taken && m_hashing < m_hashers)
                hashUntilDone(own, lock);
            else
                m_changed.wait(lock);
        }
        p += blocks * Md5::blockSize;
        length -= blocks * Md5::blockSize;
    }
    md5.update(p, length);
}

// Called with the lock held and returns with it held; it is given up only during the hashing
// itself.
void Md5Together::hashUntilDone(Request& own, std::unique_lock<std::mutex>& lock) {
    ++m_hashing;
    while (!own.done) {
        // Our own chunk and whatever no other hasher has in hand, up to a lane each.
        Request* round[Md5::lanes] = {&own};
        std::size_t count = 1;
        for (Request* request : m_waiting)
            if (count < Md5::lanes && request != &own && !request->taken)
                round[count++] = request;
        Md5* streams[Md5::lanes];
        const unsigned char* data[Md5::lanes];
        // A round is as long as its shortest request, capped at kRoundBlocks. Requests of 3000,
        // 1500 and 200 blocks run 200 together, leaving 2800 and 1300 for later rounds.
        std::size_t blocks = kRoundBlocks;
        for (std::size_t i = 0; i < count; ++i) {
            round[i]->taken = true;
            streams[i] = round[i]->md5;
            data[i] = round[i]->data;
            blocks = std::min(blocks, round[i]->blocks);
        }
        ++m_rounds;
        m_laneRounds += count;
        // Lets other threads queue chunks or start hashing meanwhile. The taken flags keep them
        // off the requests in this round.
        lock.unlock();
        Md5::updateBlocksTogether(streams, data, count, blocks);
        lock.lock();
        bool finished = false;
        for (std::size_t i = 0; i < count; ++i) {
            Request& request = *round[i];
            // Frees an unfinished request for whichever hasher builds the next round, with its
            // data pointer and block count moved past what was hashed.
            request.taken = false;
            request.data += blocks * Md5::blockSize;
            request.blocks -= blocks;
            if (request.blocks == 0) {
                request.done = true;
                finished = true;
            }
        }
        // Must happen before the lock is released: once its owner sees done, it returns and the
        // pointer would dangle.
        std::erase_if(m_waiting, [](const Request* r) { return r->done; });
        if (finished)
            m_changed.notify_all();
    }
    --m_hashing;
    // A waiting thread may take over what we carried.
    m_changed.notify_all();
}

Md5Together& Md5Together::shared() {
    // With processors to spare each stream is hashed alone, as fast as one processor goes; with few, streams
    // share the lanes and leave processor time to the rest of the copy (as the copier's plan splits them).
    static Md5Together together([] {
        const auto processors = std::size_t(std::max(1, usableCpus()));
        // Gives 1 hasher for one to three processors, 2 for four, and 8 for eight; the inner max
        // covers a single processor, where the halving yields 0.
        return processors <= 4 ? std::max<std::size_t>(1, processors / 2) : processors;
    }());
    return together;
}

double Md5Together::meanLanes() const {
    std::lock_guard lock(m_mutex);
    // Rounds weigh the same whatever their length: one with three streams and one with a single
    // stream average 2.0. Before the first round the result is 0.
    return m_rounds ? double(m_laneRounds) / double(m_rounds) : 0.0;
}

} // namespace vlm
