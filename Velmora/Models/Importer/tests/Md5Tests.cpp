/*
 * Compares MD5 digests with Qt's QCryptographicHash along three routes: one stream fed whole or in
 * pieces, several streams hashed side by side in one call, and chunks sent by many threads through
 * a shared Md5Together. Whatever the route, the state stays in the stream's own Md5, and its hex()
 * is what gets compared. Inputs come from a seeded generator, so a failing case can be run again
 * with the same bytes.
 */
#include "Velmora/Models/Importer/Md5.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace vlm {
namespace {

// fromRawData wraps the bytes without copying them, which is enough here because the hash is
// finished before the call returns.
std::string reference(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// The standard fixes the output of mt19937, so a size and a seed name the same bytes everywhere;
// the cast keeps the low 8 bits of each number.
std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 engine(seed);
    std::string out(size, '\0');
    for (auto& c : out)
        c = char(engine());
    return out;
}

TEST(Md5, KnownDigestsAndEveryPaddingEdge) {
    EXPECT_EQ(Md5().hex(), "d41d8cd98f00b204e9800998ecf8427e");
    Md5 fox;
    fox.update("The quick brown fox jumps over the lazy dog", 43);
    EXPECT_EQ(fox.hex(), "9e107d9d372bb6826bd81d3542a419d6");
    // Lengths around the block and the length field, fed whole and in uneven pieces.
    for (std::size_t size : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 65537}) {
        // Padding adds one byte and an 8-byte length: 55 bytes fill a 64-byte block exactly and 56
        // need a second one, just as 119 fill two and 120 need a third.
        const auto bytes = noise(size, unsigned(size));
        Md5 whole;
        whole.update(bytes.data(), bytes.size());
        Md5 pieces;
        // Piece sizes run 1, 4, 13, 40, 24, 73 and so on; the + 1 keeps a step from being 0, which
        // would never end the loop, and min cuts the last piece to fit.
        for (std::size_t at = 0, step = 1; at < size; at += step, step = step * 3 % 97 + 1)
            pieces.update(bytes.data() + at, std::min(step, size - at));
        EXPECT_EQ(whole.hex(), reference(bytes)) << size;
        EXPECT_EQ(pieces.hex(), reference(bytes)) << size;
    }
}

TEST(Md5, StreamsHashedSideBySideMatchEachAlone) {
    // Every lane code this processor runs, with every number of streams.
    for (const auto code : Md5::laneCodesHere()) {
        for (std::size_t count = 1; count <= Md5::lanes; ++count) {
            std::vector<std::string> bytes;
            // Sized up front, since the pointers taken below must not move.
            std::vector<Md5> streams(count);
            std::vector<Md5*> pointers;
            std::vector<const unsigned char*> data;
            for (std::size_t i = 0; i < count; ++i) {
                bytes.push_back(noise(3000 * Md5::blockSize + 17, unsigned(count * 10 + i)));
                pointers.push_back(&streams[i]);
                // Stays valid while the vector grows: strings this long keep their characters on
                // the heap, and moving a string hands that buffer over.
                data.push_back(reinterpret_cast<const unsigned char*>(bytes[i].data()));
            }
            Md5::updateBlocksTogether(pointers.data(), data.data(), count, 3000, code);
            for (std::size_t i = 0; i < count; ++i) {
                // The 17 bytes left over go through the ordinary update, which shows that the
                // lanes leave a state a single stream can carry on from.
                streams[i].update(bytes[i].data() + 3000 * Md5::blockSize, 17);
                EXPECT_EQ(streams[i].hex(), reference(bytes[i]))
                    << "code " << int(code) << ", " << count << " streams, lane " << i;
            }
        }
    }
}

TEST(Md5, ChunksFromManyThreadsAtOnceEachEndInTheirOwnDigest) {
    // More streams than lanes, uneven chunk sizes and lengths, so streams join and leave mid-way; one hasher
    // for all and several at once.
    constexpr int kThreads = 11;
    std::vector<std::string> bytes;
    for (int i = 0; i < kThreads; ++i)
        bytes.push_back(noise(std::size_t(300000 + 70001 * i), unsigned(i)));
    for (std::size_t hashers : {1, 3}) {
        Md5Together together(hashers);
        std::vector<std::string> digests(kThreads);
        {
            // The jthreads join at the end of this scope, so all digests are written before they
            // are compared. Each thread writes only its own element, so no lock is needed.
            std::vector<std::jthread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&, i] {
                    Md5 md5;
                    // Thread 0 sends 4096 bytes at a time, thread 1 sends 8193 and thread 10 sends
                    // 45066; all but the first leave part of a block over between calls.
                    const std::size_t chunk = 4096 * std::size_t(i + 1) + std::size_t(i);
                    for (std::size_t at = 0; at < bytes[i].size(); at += chunk)
                        together.update(md5, bytes[i].data() + at, std::min(chunk, bytes[i].size() - at));
                    digests[i] = md5.hex();
                });
        }
        for (int i = 0; i < kThreads; ++i)
            EXPECT_EQ(digests[i], reference(bytes[i])) << hashers << " hashers, stream " << i;
        EXPECT_GE(together.meanLanes(), 1.0) << "the chunks went through the lanes";
    }
}

} // namespace
} // namespace vlm
