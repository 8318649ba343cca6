/*
 * Checks the cursor that walks GPMF payloads: how it starts, steps, searches and restores itself,
 * on small payloads built in memory and on recorded camera payloads. The single-feature tests
 * build one nested DEVC item, initialise a cursor on it and move it with the Klv functions,
 * copying the cursor first where several outcomes start from one place. The last two tests are
 * comparisons: one sets the items gathered during a seek against those found by searching back,
 * the other sets the library's find and seek against plain references that move with KlvNext. A
 * payload must stay alive as long as the cursors initialised on it are in use, since they read its
 * words.
 */
#include "GoProParser/KlvCursor.h"
#include "GoProParser/KlvReader.h"
#include "GoProParser/tests/GpmfTestWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace vlm;
using namespace vlm::test::gpmf;

namespace {

// Keeps the payload in two forms: the bytes give the true length, and the word copy gives the
// cursor aligned data. The copy has at least 64 spare zero words at its end, so init passes the
// byte count and not the size of the copy; otherwise the padding would count as payload.
struct Payload {
    explicit Payload(const Bytes& b) : bytes(b), data(words(b)) {}
    Bytes bytes;
    std::vector<uint32_t> data;
    uint32_t init(KlvCursor& c) const { return KlvCursorInit(&c, data.data(), uint32_t(bytes.size())); }
};

// A stream with two ACCL items in a row, the first with two samples of three values and the second
// with one. The repeated key is what a seek to the samples can recognise, and the three items
// before it are what a search back from the samples can find.
Bytes accelStream() {
    return nested("STRM", {text("STNM", "Accelerometer"), text("SIUN", "m/s2"), numbers<int16_t>("SCAL", 's', {418}),
                           numbers<int16_t>("ACCL", 's', {1, 2, 3, 4, 5, 6}, 3),
                           numbers<int16_t>("ACCL", 's', {7, 8, 9}, 3)});
}

} // namespace

TEST(KlvCursor, InitialisesOnlyOnARunOfDevc) {
    KlvCursor c;
    const Payload good(concat({nested("DEVC", {text("DVNM", "Camera")}), Bytes{'J', 'U', 'N', 'K', 0, 1, 0, 4, 1, 2, 3, 4}}));
    ASSERT_EQ(good.init(c), KlvOk);
    // The name item takes 2 header words and 2 words for its 6 padded characters, and the DEVC
    // header adds 2, which makes 6. The 12 bytes of JUNK would have made it 9.
    EXPECT_EQ(c.wordCount, 6u); // the DEVC only; the bytes after it are never walked
    const Payload notDevc(nested("STRM", {text("STNM", "x")}));
    EXPECT_EQ(notDevc.init(c), KlvErrStructure);
    EXPECT_EQ(KlvCursorInit(&c, good.data.data(), 0), KlvErrArgument);
    // Four bytes hold a key but not the 8-byte header of an item, so this is a structure error,
    // while a length of zero is already refused as an argument.
    EXPECT_EQ(KlvCursorInit(&c, good.data.data(), 4), KlvErrStructure);
}

// STNM, SIUN and SCAL are each followed by a different key, so the seek passes them and stops at
// the first ACCL, whose successor is another ACCL. The repeat of 2 proves it is the first of the
// pair, as the second holds one sample. Name and device id come from the items passed on the way
// to the stream.
TEST(KlvCursor, SeekToSamplesStopsAtTheFirstRepeatedItem) {
    const Payload p(nested("DEVC", {numbers<uint32_t>("DVID", 'L', {1}), text("DVNM", "Camera"), accelStream()}));
    KlvCursor c;
    ASSERT_EQ(p.init(c), KlvOk);
    ASSERT_EQ(KlvFindNext(&c, KlvKeyOf("STRM"), KlvRecurse | KlvTolerant), KlvOk);
    ASSERT_EQ(KlvSeekToSamples(&c), KlvOk);
    EXPECT_EQ(KlvKey(&c), KlvKeyOf("ACCL"));
    EXPECT_EQ(KlvRepeat(&c), 2u);
    EXPECT_EQ(KlvElementsInStruct(&c), 3u);
    char name[32];
    ASSERT_EQ(KlvDeviceName(&c, name, sizeof name), KlvOk);
    EXPECT_STREQ(name, "Camera");
    EXPECT_EQ(c.deviceId, 1u);
}

// SCAL is the last item and its key is reserved, so the stream states properties but has no
// samples. The failed seek must leave the cursor on the STRM item, from which a caller can go on
// to the next stream.
TEST(KlvCursor, SeekToSamplesRefusesAStreamEndingInAReservedKey) {
    const Payload p(nested("DEVC", {nested("STRM", {text("STNM", "x"), text("SIUN", "m"), numbers<int16_t>("SCAL", 's', {1})})}));
    KlvCursor c;
    ASSERT_EQ(p.init(c), KlvOk);
    ASSERT_EQ(KlvFindNext(&c, KlvKeyOf("STRM"), KlvRecurse | KlvTolerant), KlvOk);
    const KlvCursor before = c;
    EXPECT_EQ(KlvSeekToSamples(&c), KlvErrNotFound);
    EXPECT_EQ(c.position, before.position);
    EXPECT_EQ(c.level, before.level);
}

// GYRO is the last item of its stream, so a step without the recurse flag has nowhere to go on
// that level. The error must not move the cursor.
TEST(KlvCursor, NextWithoutRecursionStopsAtTheLastItemOfALevel) {
    const Payload p(nested("DEVC", {nested("STRM", {text("STNM", "x"), numbers<int16_t>("GYRO", 's', {1, 2, 3}, 3)})}));
    KlvCursor c;
    ASSERT_EQ(p.init(c), KlvOk);
    ASSERT_EQ(KlvFindNext(&c, KlvKeyOf("GYRO"), KlvRecurse | KlvTolerant), KlvOk);
    const uint32_t position = c.position;
    EXPECT_EQ(KlvNext(&c, 0), KlvErrLevelEnd);
    EXPECT_EQ(c.position, position);
}

TEST(KlvCursor, TabInAKeyIsAStructureFaultUnlessTolerantAndRecursing) {
    Bytes bad = text("STN\t", "x");
    const Payload p(nested("DEVC", {nested("STRM", {text("STNM", "x"), bad}), nested("STRM", {text("STNM", "y"),
                                                                                                numbers<int16_t>("ACCL", 's', {1, 2, 3}, 3)})}));
    KlvCursor c;
    ASSERT_EQ(p.init(c), KlvOk);
    // The first STNM lies before the damaged key, so even a strict search reaches it. All three
    // walks then start from this same place, one step ahead of the damage.
    ASSERT_EQ(KlvFindNext(&c, KlvKeyOf("STNM"), KlvRecurse), KlvOk);
    KlvCursor strict = c;
    EXPECT_EQ(KlvNext(&strict, KlvRecurse), KlvErrStructure);
    KlvCursor tolerantOnly = c;
    EXPECT_EQ(KlvNext(&tolerantOnly, KlvTolerant), KlvErrStructure);
    // With both flags the walk skips the rest of the damaged stream and finds the next one's samples.
    EXPECT_EQ(KlvFindNext(&c, KlvKeyOf("ACCL"), KlvRecurse | KlvTolerant), KlvOk);
}

// The search starts from the first ACCL and has to pass SCAL to reach SIUN. A key that the stream
// lacks gives an error and leaves the cursor where it was.
TEST(KlvCursor, FindEarlierSearchesTheItemsBeforeTheCurrentOne) {
    const Payload p(nested("DEVC", {accelStream()}));
    KlvCursor c;
    ASSERT_EQ(p.init(c), KlvOk);
    ASSERT_EQ(KlvFindNext(&c, KlvKeyOf("ACCL"), KlvRecurse | KlvTolerant), KlvOk);
    KlvCursor copy = c;
    ASSERT_EQ(KlvFindEarlier(&copy, KlvKeyOf("SIUN"), KlvTolerant), KlvOk);
    EXPECT_EQ(KlvKey(&copy), KlvKeyOf("SIUN"));
    copy = c;
    EXPECT_EQ(KlvFindEarlier(&copy, KlvKeyOf("MTRX"), KlvTolerant), KlvErrNotFound);
    EXPECT_EQ(copy.position, c.position);
}

// The buffer of 40 has room for 31 characters and the terminator, so the cut comes from the limit
// on the name and not from the buffer. A buffer of 8 is refused with an error instead of receiving
// a shorter name.
TEST(KlvCursor, DeviceNameKeepsAtMost31Characters) {
    const std::string forty(40, 'N');
    const Payload p(nested("DEVC", {text("DVNM", forty), accelStream()}));
    KlvCursor c;
    ASSERT_EQ(p.init(c), KlvOk);
    ASSERT_EQ(KlvFindNext(&c, KlvKeyOf("STRM"), KlvRecurse | KlvTolerant), KlvOk);
    char name[40];
    ASSERT_EQ(KlvDeviceName(&c, name, sizeof name), KlvOk);
    EXPECT_EQ(std::string(name), std::string(31, 'N'));
    char small[8];
    EXPECT_EQ(KlvDeviceName(&c, small, sizeof small), KlvErrArgument);
}

// A count in brackets repeats the type before it: "f[2]B" becomes "ffB", whose size is 4 + 4 + 1 =
// 9 bytes. A bracket with no type before it is copied as it stands and gives a structure size of
// 0.
TEST(KlvCursor, ExpandsTypeStrings) {
    struct Case {
        const char* in;
        const char* out;
        uint32_t structSize;
    } cases[] = {{"s[3]", "sss", 6}, {"L[1]", "L", 4}, {"fLs", "fLs", 10}, {"[s", "[s", 0}, {"f[2]B", "ffB", 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        char out[64];
        // Capacity goes in as the size of the buffer and comes back as the length of the text
        // without its terminator, so it must be set again for each call.
        size_t capacity = sizeof out;
        ASSERT_EQ(KlvExpandTypeString(c.in, std::strlen(c.in), out, capacity), KlvOk);
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(capacity, std::strlen(c.out));
        EXPECT_EQ(KlvStructSizeOfTypeString(c.in, std::strlen(c.in)), c.structSize);
    }
    // "sss" needs four bytes with its terminator, one more than there is here.
    char tiny[3];
    size_t capacity = sizeof tiny;
    EXPECT_EQ(KlvExpandTypeString("s[3]", 4, tiny, capacity), KlvErrArgument);
}

TEST(KlvCursor, NestsSixteenLevelsButNotSeventeen) {
    auto deep = [](int levels) {
        Bytes inner = numbers<int16_t>("ACCL", 's', {1, 2, 3}, 3);
        // Wraps one time less than the number of levels, because the DEVC around the result is the
        // last nested item. For 16 this makes 15 NEST items, which puts ACCL at level 15; for 17
        // it would be at level 16, and the walk must report a structure error.
        for (int i = 0; i < levels - 1; ++i)
            inner = nested("NEST", {inner});
        return nested("DEVC", {inner});
    };
    // DEVC's children are at level 0, so 16 nested items (levels 1..15 plus DEVC's own) fit.
    const Payload ok(deep(16));
    KlvCursor c;
    ASSERT_EQ(ok.init(c), KlvOk);
    EXPECT_EQ(KlvFindNext(&c, KlvKeyOf("ACCL"), KlvRecurse), KlvOk);
    EXPECT_EQ(c.level, 15u);
    const Payload tooDeep(deep(17));
    ASSERT_EQ(tooDeep.init(c), KlvOk);
    EXPECT_EQ(KlvFindNext(&c, KlvKeyOf("ACCL"), KlvRecurse), KlvErrStructure);
}

// The item of type 'z' has a valid header and length, so its end is known although its type is
// not. A strict search stops there with its own error code, and a tolerant one goes on to the
// samples behind it.
TEST(KlvCursor, UnknownTypesAreSteppedOverWhenTolerant) {
    const Payload p(nested("DEVC", {nested("STRM", {text("STNM", "x"), item("ODDT", 'z', 4, 1, Bytes{1, 2, 3, 4}),
                                                    numbers<int16_t>("ACCL", 's', {1, 2, 3}, 3)})}));
    KlvCursor c;
    ASSERT_EQ(p.init(c), KlvOk);
    KlvCursor strict = c;
    EXPECT_EQ(KlvFindNext(&strict, KlvKeyOf("ACCL"), KlvRecurse), KlvErrUnknownType);
    EXPECT_EQ(KlvFindNext(&c, KlvKeyOf("ACCL"), KlvRecurse | KlvTolerant), KlvOk);
}

// Gathering a stream's stated items on the way to its samples finds what the searches back from the samples
// find (one KlvFindEarlier per key), item for item and with the same cursor state, on every stream of the cameras' payloads and on streams
// that repeat a key, start with zero words or state nothing.
TEST(KlvCursor, SeekToSamplesGathersWhatTheSearchBackFinds) {
    std::vector<Bytes> payloads;
    for (const char* name : {"hero5.raw", "hero6.raw", "hero6+ble.raw", "karma.raw", "Fusion.raw"})
        payloads.push_back(vlm::test::readBytes(vlm::test::testdataDir() / "gopro" / name));
    // In the first stream STNM and SCAL each occur twice with different values, so the two ways of
    // finding them must agree on which of the two items counts.
    payloads.push_back(nested(
        "DEVC", {text("DVNM", "Camera"),
                 nested("STRM", {text("STNM", "first"), numbers<int16_t>("SCAL", 's', {2}), text("STNM", "second"),
                                 numbers<int16_t>("SCAL", 's', {4}), numbers<int16_t>("ACCL", 's', {1, 2, 3}, 3)}),
                 nested("STRM", {Bytes(8, 0), text("ORIN", "ZXY"), numbers<int16_t>("GRAV", 's', {1, 2, 3}, 3)}),
                 nested("STRM", {numbers<int16_t>("CORI", 's', {1, 2, 3, 4}, 4)})}));
    // Both counters guard against a test that passes because it compared nothing; their lower
    // bounds are checked at the end.
    size_t streams = 0, found = 0;
    for (size_t p = 0; p < payloads.size(); ++p) {
        SCOPED_TRACE(p);
        const Payload payload(payloads[p]);
        KlvCursor c;
        ASSERT_EQ(payload.init(c), KlvOk);
        while (KlvFindNext(&c, KlvKeyOf("STRM"), KlvRecurse | KlvTolerant) == KlvOk) {
            // Two copies leave the outer cursor on the STRM item, so the loop can find the next
            // stream from there whatever the seeks do.
            KlvCursor seekGathering = c, seek = c;
            KlvStickyItems gathered, searched;
            const uint32_t a = KlvSeekToSamples(&seekGathering, &gathered);
            ASSERT_EQ(a, KlvSeekToSamples(&seek));
            // The results of both seeks have already been compared, failures included. Streams
            // where the seek failed or did not mark its items as gathered have nothing more to
            // compare.
            if (a != KlvOk || !gathered.gathered)
                continue;
            ++streams;
            EXPECT_EQ(seekGathering.position, seek.position);
            // Collects the items by a separate walk that starts from the samples, as the reference
            // for what the seek collected on its way there.
            ASSERT_EQ(KlvGatherStickyItems(&seek, &searched), KlvOk);
            for (int k = 0; k < KlvStickyItems::kCount; ++k) {
                SCOPED_TRACE(k);
                // The one walk finds what a search back for each key finds.
                KlvCursor back = seek;
                const bool foundBack = KlvFindEarlier(&back, KlvStickyItems::keys[k], KlvTolerant) == KlvOk;
                ASSERT_EQ(searched.found[k], foundBack);
                if (foundBack) {
                    EXPECT_EQ(searched.at[k].position, back.position);
                    // The words remaining are compared at the level of the cursor itself, since
                    // the position alone would not show whether a later step knows where that
                    // level ends.
                    EXPECT_EQ(searched.at[k].levelRemaining[back.level], back.levelRemaining[back.level]);
                }
                // Asserts that both agree on whether the key is there before either cursor is
                // read, as a cursor for a key that was not found has no place to compare.
                ASSERT_EQ(gathered.found[k], searched.found[k]);
                if (!gathered.found[k])
                    continue;
                ++found;
                const KlvCursor& x = gathered.at[k];
                const KlvCursor& y = searched.at[k];
                EXPECT_EQ(x.position, y.position);
                EXPECT_EQ(x.level, y.level);
                EXPECT_EQ(x.levelRemaining[x.level], y.levelRemaining[y.level]);
                EXPECT_EQ(x.wordCount, y.wordCount);
            }
        }
    }
    EXPECT_GE(streams, 20u);
    EXPECT_GE(found, 40u);
}

namespace {

// KlvFindNext and the seek to a stream's samples taking every step with KlvNext, as references for their own
// steps.
uint32_t findByNext(KlvCursor* c, uint32_t key, uint32_t flags) {
    // A cursor at or past the end gives an error before any step is taken.
    if (c->position >= c->wordCount)
        return KlvErrBufferEnd;
    // Every failure puts the whole cursor back, not just its position, because the steps before it
    // may have changed other fields too.
    const KlvCursor saved = *c;
    for (;;) {
        if (const uint32_t r = KlvNext(c, flags); r != KlvOk) {
            *c = saved;
            return r;
        }
        // The key is compared after a step, so the item under the cursor at the start does not
        // count as a match. That is what lets a caller repeat the search to get from one stream to
        // the next.
        if (KlvKey(c) == key)
            return KlvOk;
    }
}

uint32_t seekByNext(KlvCursor* c) {
    // An item header takes two words, so the word after the current one must exist too. The sum is
    // made in 64 bits so that it cannot wrap to 0.
    if (uint64_t(c->position) + 1 >= c->wordCount)
        return KlvErrBufferEnd;
    const KlvCursor saved = *c;
    auto fail = [&](uint32_t r) {
        *c = saved;
        return r;
    };
    // Size of an item in words: structure size times big-endian repeat, rounded up to whole words,
    // plus 2 for the header. Two samples of 6 bytes give (12 + 3) / 4 = 3 and so 5 words. Inside
    // this function the name hides the helper that copies a payload into words.
    auto words = [&](uint64_t at) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(c->data) + 4 * at;
        return (uint64_t(b[5]) * ((uint32_t(b[6]) << 8) | b[7]) + 3) / 4 + 2;
    };
    // An outer type of 0 marks an item that holds others, so a cursor on a STRM first steps inside
    // it. A cursor already among the items of a stream starts from where it is.
    if (klv::outerType(c) == 0)
        if (const uint32_t r = KlvNext(c, KlvRecurse | KlvTolerant); r != KlvOk)
            return fail(r);
    // Taken after the step inside, so it is the level of the stream's items; a different level
    // later means the walk has left the stream.
    const uint32_t level = c->level;
    for (;;) {
        // Steps without the recurse flag, so nested items are not entered. As each pass steps
        // before it looks, the item the walk starts on is not itself tested as samples.
        if (const uint32_t r = KlvNext(c, KlvTolerant); r != KlvOk)
            return fail(r);
        if (c->level != level)
            return fail(KlvErrLevelEnd);
        // An item may not claim more words than its level still has. This comes before the tests
        // below, which rely on the size to find the next item.
        const uint64_t t = words(c->position), limit = klv::wordsAvailable(c);
        if (t > limit)
            return fail(KlvErrStructure);
        // A nested item among the items of the stream ends the seek as if it were the samples.
        if (klv::outerType(c) == 0)
            return KlvOk;
        // The item fills the rest of the level, so it is the last one: with an ordinary key it is
        // the samples, with a reserved key the stream has none.
        if (t == limit)
            return KlvIsReservedKey(KlvKey(c)) ? fail(KlvErrNotFound) : uint32_t(KlvOk);
        // Two neighbours with the same key are samples split over several items, and the seek
        // stops at the first. The bound on the index keeps the comparison from reading a key
        // beyond the payload.
        const uint64_t next = c->position + t;
        if (next < c->wordCount && std::memcmp(&c->data[next], &c->data[c->position], 4) == 0)
            return KlvOk;
    }
}

} // namespace

// The steps of the searches and of the seek move the cursor as KlvNext does, on the cameras' payloads and on
// damaged copies of them (bytes changed, words zeroed): same result, same cursor.
TEST(KlvCursor, FindAndSeekStepAsNextDoes) {
    // The fixed seed gives the same damage on every run, so the payload index and variant number
    // in a failure message are enough to reproduce it.
    std::mt19937 random(18);
    size_t seeks = 0;
    std::vector<Bytes> originals;
    for (const char* name : {"hero5.raw", "hero6.raw", "hero6+ble.raw", "karma.raw", "Fusion.raw"})
        originals.push_back(vlm::test::readBytes(vlm::test::testdataDir() / "gopro" / name));
    // A stream naming a device, with zero words and an item of an unknown type among its items; one holding a
    // nested item.
    originals.push_back(nested(
        "DEVC", {numbers<uint32_t>("DVID", 'L', {1}), text("DVNM", "Camera"),
                 nested("STRM", {text("STNM", "first"), numbers<uint32_t>("DVID", 'L', {7}), text("DVNM", "Other"),
                                 Bytes(8, 0), item("WXYZ", 'x', 1, 4, {1, 2, 3, 4}),
                                 numbers<int16_t>("SCAL", 's', {4}), numbers<int16_t>("ACCL", 's', {1, 2, 3}, 3)}),
                 accelStream(),
                 nested("STRM", {text("STNM", "holder"), nested("XTRA", {numbers<int16_t>("ACCL", 's', {4, 5, 6}, 3)}),
                                 numbers<int16_t>("SCAL", 's', {1}), numbers<int16_t>("ACCL", 's', {7, 8, 9}, 3)})}));
    // Streams whose first item names a device, has an unknown type, or is a zero word, and one ending in a
    // nested item.
    originals.push_back(nested(
        "DEVC", {numbers<uint32_t>("DVID", 'L', {1}), text("DVNM", "Camera"),
                 nested("STRM", {text("DVNM", "Inner"), numbers<int16_t>("SCAL", 's', {2}), numbers<int16_t>("ACCL", 's', {1, 2, 3}, 3)}),
                 nested("STRM", {numbers<uint32_t>("DVID", 'L', {9}), numbers<int16_t>("ACCL", 's', {4, 5, 6}, 3)}),
                 nested("STRM", {item("WXYZ", 'x', 1, 4, {1, 2, 3, 4}), numbers<int16_t>("ACCL", 's', {7, 8, 9}, 3)}),
                 nested("STRM", {Bytes(4, 0), numbers<int16_t>("ACCL", 's', {1, 1, 1}, 3)}),
                 // A nested item last in its stream: stepping out of it leaves two levels at once.
                 nested("STRM", {text("STNM", "inner last"), nested("XTRA", {numbers<int16_t>("ACCL", 's', {2, 2, 2}, 3)})}),
                 accelStream()}));
    for (size_t o = 0; o < originals.size(); ++o) {
        SCOPED_TRACE(o);
        const Bytes& original = originals[o];
        // The damage below takes a remainder by the size, which must not be zero.
        ASSERT_GE(original.size(), 64u);
        // Variant 0 is the undamaged payload; the other 299 each change a single place in a fresh
        // copy. With 7 payloads this makes 2100 variants.
        for (int variant = 0; variant < 300; ++variant) {
            Bytes bytes = original;
            if (variant > 0) {
                const size_t at = random() % bytes.size();
                // Every third variant clears the aligned word around the chosen byte: offset 10 is
                // rounded down to 8 and bytes 8 to 11 become zero. The minimum shortens this at
                // the end of a payload that is not a whole number of words.
                if (variant % 3 == 0)
                    std::fill_n(bytes.begin() + long(at & ~size_t(3)), std::min<size_t>(4, bytes.size() - (at & ~size_t(3))), 0);
                else
                    bytes[at] = uint8_t(random());
            }
            const Payload payload(bytes);
            KlvCursor c;
            // Damage to the outer structure can stop the cursor from initialising, and then there
            // is nothing to walk.
            if (payload.init(c) != KlvOk)
                continue;
            for (;;) {
                // The search for the next stream, and for samples with and without tolerance.
                for (const uint32_t flags : {uint32_t(KlvRecurse), uint32_t(KlvTolerant)}) {
                    KlvCursor find = c, reference = c;
                    ASSERT_EQ(KlvFindNext(&find, KlvKeyOf("ACCL"), flags), findByNext(&reference, KlvKeyOf("ACCL"), flags));
                    // Compares the complete cursor on failure as well as on success, so a field
                    // that one side changes and does not restore shows up even if the position
                    // agrees.
                    ASSERT_EQ(std::memcmp(&find, &reference, sizeof find), 0) << "variant " << variant;
                }
                KlvCursor reference = c;
                // This search moves the outer cursor itself and so drives the loop, which ends
                // when no further stream is found.
                const uint32_t found = KlvFindNext(&c, KlvKeyOf("STRM"), KlvRecurse | KlvTolerant);
                ASSERT_EQ(found, findByNext(&reference, KlvKeyOf("STRM"), KlvRecurse | KlvTolerant));
                ASSERT_EQ(std::memcmp(&c, &reference, sizeof c), 0) << "variant " << variant;
                if (found != KlvOk)
                    break;
                // The seeks run on copies, so the next search starts from the STRM item and not
                // from its samples.
                KlvCursor seek = c;
                reference = c;
                ASSERT_EQ(KlvSeekToSamples(&seek), seekByNext(&reference)) << "variant " << variant;
                ASSERT_EQ(std::memcmp(&seek, &reference, sizeof seek), 0) << "variant " << variant;
                ++seeks;
            }
        }
    }
    // Makes sure that enough variants got past initialisation and reached a stream for the
    // comparison to mean something.
    EXPECT_GE(seeks, 5000u);
}
