#include "GoProParser/KlvCursor.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vlm {

namespace {

const uint8_t* bytesOf(const KlvCursor* c) { return reinterpret_cast<const uint8_t*>(c->data); }

// The key at word index i, in the memory form of KlvKeyOf.
uint32_t keyAt(const KlvCursor* c, uint64_t i) {
    const uint8_t* b = bytesOf(c) + 4 * i;
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

bool hasHeader(const KlvCursor* c, uint64_t i) { return i + 1 < c->wordCount; }

uint32_t typeAt(const KlvCursor* c, uint64_t i) { return bytesOf(c)[4 * i + 4]; }
uint32_t sizeAt(const KlvCursor* c, uint64_t i) { return bytesOf(c)[4 * i + 5]; }
uint32_t repeatAt(const KlvCursor* c, uint64_t i) {
    const uint8_t* b = bytesOf(c) + 4 * i + 6;
    return (uint32_t(b[0]) << 8) | b[1];
}

// P + 2: the words an item occupies, header included.
uint64_t itemWords(const KlvCursor* c, uint64_t i) { return (uint64_t(sizeAt(c, i)) * repeatAt(c, i) + 3) / 4 + 2; }

bool validKeyChar(uint8_t ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ' ';
}

bool isZeroWord(const KlvCursor* c, uint64_t i) { return c->data[i] == 0; }

// Limit for the item at the current position: the level's remaining words, the rest of the buffer at level
// 0 when nothing is recorded there, 0 for a deeper level with nothing left.
uint64_t limitHere(const KlvCursor* c) {
    const uint64_t rest = c->position < c->wordCount ? c->wordCount - c->position : 0;
    const uint32_t r = c->levelRemaining[c->level];
    if (r)
        return std::min<uint64_t>(r, rest);
    return c->level == 0 ? rest : 0;
}

void skipZeros(KlvCursor* c) {
    while (c->position < c->wordCount && c->levelRemaining[c->level] > 0 && isZeroWord(c, c->position)) {
        ++c->position;
        --c->levelRemaining[c->level];
    }
}

uint32_t structureFault(KlvCursor* c, uint32_t flags, uint32_t startPos) {
    if ((flags & (KlvRecurse | KlvTolerant)) != (KlvRecurse | KlvTolerant))
        return KlvErrStructure;
    const uint64_t next = uint64_t(c->position) + c->levelRemaining[c->level];
    c->position = uint32_t(std::min<uint64_t>(next, c->wordCount));
    c->levelRemaining[c->level] = 0;
    while (c->level > 0 && c->levelRemaining[c->level] == 0)
        --c->level;
    // Recovery must land on a whole item that fits and lies beyond where the step began.
    if (hasHeader(c, c->position) && itemWords(c, c->position) <= limitHere(c) && c->position > startPos)
        return KlvOk;
    return KlvErrStructure;
}

constexpr uint32_t kReserved[] = {
    KlvKeyOf("TMPC"), KlvKeyOf("DEVC"), KlvKeyOf("DVID"), KlvKeyOf("FREE"), KlvKeyOf("TYPE"), KlvKeyOf("TICK"),
    KlvKeyOf("TOCK"), KlvKeyOf("RMRK"), KlvKeyOf("SCAL"), KlvKeyOf("STNM"), KlvKeyOf("DVNM"), KlvKeyOf("PFRM"),
    KlvKeyOf("STRM"), KlvKeyOf("ORIN"), KlvKeyOf("SIUN"), KlvKeyOf("ORIO"), KlvKeyOf("TSMP"), KlvKeyOf("STMP"),
    KlvKeyOf("STPS"), KlvKeyOf("UNIT"), KlvKeyOf("EMPT"), KlvKeyOf("MTRX"),
};

} // namespace

namespace klv {

uint32_t wordsAvailable(const KlvCursor* c) { return uint32_t(limitHere(c)); }

} // namespace klv

uint32_t KlvTypeSize(uint32_t type) {
    switch (type) {
    case 'b': case 'B': case 'c':
        return 1;
    case 's': case 'S':
        return 2;
    case 'f': case 'l': case 'L': case 'q': case 'F':
        return 4;
    case 'd': case 'j': case 'J': case 'Q':
        return 8;
    case 'G': case 'U':
        return 16;
    default:
        return 0;
    }
}

uint32_t KlvIsReservedKey(uint32_t key) {
    return std::find(std::begin(kReserved), std::end(kReserved), key) != std::end(kReserved) ? uint32_t(KlvReservedKey) : 0u;
}

uint32_t KlvCursorInit(KlvCursor* cursor, const uint32_t* words, uint32_t byteCount) {
    if (!cursor || !words || byteCount == 0)
        return KlvErrArgument;
    *cursor = KlvCursor{};
    if (byteCount < 5)
        return KlvErrStructure;
    cursor->data = words;
    const uint64_t fullWords = byteCount / 4;
    cursor->wordCount = uint32_t(fullWords); // lets the helpers read the headers below
    uint64_t index = 0;
    while (index + 2 <= fullWords && keyAt(cursor, index) == KlvKeyOf("DEVC")) {
        index += itemWords(cursor, index);
        if (!((index + 1) * 4 < byteCount))
            break;
    }
    if (index == 0 || index > fullWords) {
        *cursor = KlvCursor{};
        return KlvErrStructure;
    }
    cursor->wordCount = uint32_t(index);
    return KlvOk;
}

uint32_t KlvCursorReset(KlvCursor* c) {
    if (!c)
        return KlvErrArgument;
    c->position = 0;
    c->levelStart[0] = c->levelRemaining[0] = c->levelSeek[0] = 0;
    c->level = 0;
    c->deviceId = 0;
    std::memset(c->deviceName, 0, sizeof c->deviceName);
    return KlvOk;
}

uint32_t KlvCursorCopy(const KlvCursor* from, KlvCursor* to) {
    if (!from || !to)
        return KlvErrArgument;
    *to = *from;
    return KlvOk;
}

uint32_t KlvCursorRelease(KlvCursor* c) {
    if (!c)
        return KlvErrArgument;
    c->decodeTable = nullptr; // the table is shared and immutable; nothing to free per cursor
    return KlvOk;
}

uint32_t KlvNext(KlvCursor* c, uint32_t flags) {
    if (!c)
        return KlvErrArgument;
    const uint32_t startPos = c->position;
    for (;;) {
        if (uint64_t(c->position) + 1 >= c->wordCount)
            return KlvErrBufferEnd;
        const uint32_t level = c->level;
        const uint32_t remaining = c->levelRemaining[level];
        uint64_t available = remaining;
        if (remaining == 0) {
            if (level != 0)
                return structureFault(c, flags, startPos);
            available = c->wordCount - c->position;
        }
        const uint64_t t = itemWords(c, c->position);
        if (available < t)
            return structureFault(c, flags, startPos);
        const bool nested = typeAt(c, c->position) == 0;
        if (nested && level == 0 && keyAt(c, c->position) == KlvKeyOf("DEVC")) {
            c->levelStart[0] = c->position;
            c->levelRemaining[0] = uint32_t(t - 2);
            c->position += (flags & KlvRecurse) ? 2 : uint32_t(t);
        } else if (remaining < t) {
            return structureFault(c, flags, startPos);
        } else if (!(flags & KlvRecurse) || !nested) {
            if (!(flags & KlvRecurse) && remaining == t)
                return KlvErrLevelEnd;
            c->position += uint32_t(t);
            c->levelRemaining[level] = uint32_t(remaining - t);
        } else {
            if (level + 1 >= kKlvLevels)
                return structureFault(c, flags, startPos);
            c->levelStart[level] = c->position;
            c->position += 2;
            c->levelRemaining[level] = uint32_t(remaining - t);
            c->level = level + 1;
            c->levelRemaining[c->level] = uint32_t(t - 2);
        }
        skipZeros(c);
        if (c->position >= c->wordCount)
            return KlvErrBufferEnd;
        while (c->level > 0 && c->levelRemaining[c->level] == 0)
            --c->level;
        if (uint64_t(c->position) + 1 >= c->wordCount)
            return KlvErrBufferEnd;
        skipZeros(c);
        if (uint64_t(c->position) + 1 >= c->wordCount)
            return KlvErrBufferEnd;

        const uint8_t* keyBytes = bytesOf(c) + 4 * uint64_t(c->position);
        if (!validKeyChar(keyBytes[0]) || !validKeyChar(keyBytes[1]) || !validKeyChar(keyBytes[2]) ||
            !validKeyChar(keyBytes[3]) || sizeAt(c, c->position) == 0)
            return structureFault(c, flags, startPos);
        const uint32_t type = typeAt(c, c->position);
        if (type != 0 && type != '#' && type != '?' && KlvTypeSize(type) == 0) {
            if (flags & KlvTolerant)
                continue; // step over the unknown item
            return KlvErrUnknownType;
        }
        const uint32_t key = keyAt(c, c->position);
        if (key == KlvKeyOf("DVNM")) {
            const uint32_t n = sizeAt(c, c->position) * repeatAt(c, c->position);
            const uint32_t length = n < 29 ? (n + 3) & ~3u : 31;
            if ((uint64_t(c->position) + 2) * 4 + length > uint64_t(c->wordCount) * 4)
                return KlvErrStructure;
            std::memcpy(c->deviceName, bytesOf(c) + 4 * (uint64_t(c->position) + 2), length);
            c->deviceName[length] = 0;
        } else if (key == KlvKeyOf("DVID") && uint64_t(c->position) + 2 < c->wordCount) {
            const uint8_t* b = bytesOf(c) + 4 * (uint64_t(c->position) + 2);
            c->deviceId = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        }
        if (itemWords(c, c->position) <= limitHere(c) && c->level < kKlvLevels && c->position > startPos)
            return KlvOk;
        return structureFault(c, flags, startPos);
    }
}

namespace {

// Whether KlvNext lands on the item at word i without more ado: its header lies inside the buffer and is not a
// zero word, its key is valid, its size is not zero, its type is known, it names no device, and it has room
// for itself in room words and the buffer. Inlined: it is on the path of every item a search walks.
[[gnu::always_inline]] inline bool plainItemAt(const KlvCursor* c, uint64_t i, uint64_t room) {
    if (i + 1 >= c->wordCount || c->data[i] == 0)
        return false;
    const uint8_t* keyBytes = bytesOf(c) + 4 * i;
    if (!validKeyChar(keyBytes[0]) || !validKeyChar(keyBytes[1]) || !validKeyChar(keyBytes[2]) ||
        !validKeyChar(keyBytes[3]) || sizeAt(c, i) == 0)
        return false;
    const uint32_t type = typeAt(c, i);
    if (type != 0 && type != '#' && type != '?' && KlvTypeSize(type) == 0)
        return false;
    const uint32_t key = keyAt(c, i);
    if (key == KlvKeyOf("DVNM") || key == KlvKeyOf("DVID"))
        return false;
    return itemWords(c, i) <= std::min<uint64_t>(room, c->wordCount - i);
}

// KlvNext (c, flags) where it is a plain step inside a level: the item fits with more after it (and is not
// entered), and the next item starts right after it with a valid header, a known type, and room for itself, and
// names no device. Then it moves the cursor exactly as KlvNext would and returns true; otherwise it leaves it
// and returns false.
bool plainStep(KlvCursor* c, uint32_t flags) {
    const uint32_t level = c->level;
    const uint32_t remaining = c->levelRemaining[level];
    if (level == 0 || level >= kKlvLevels || remaining == 0 || uint64_t(c->position) + 1 >= c->wordCount)
        return false;
    const uint64_t t = itemWords(c, c->position);
    if (remaining <= t || ((flags & KlvRecurse) && typeAt(c, c->position) == 0))
        return false;
    const uint64_t next = c->position + t;
    const uint64_t left = remaining - t;
    if (!plainItemAt(c, next, left))
        return false;
    c->position = uint32_t(next);
    c->levelRemaining[level] = uint32_t(left);
    return true;
}

// KlvNext (c, KlvRecurse | KlvTolerant) where it enters a nested item (not a device's): the item fits its level,
// there is a level left for it, and its first item starts right after its header with a valid header, a known
// type and room for itself inside it, and names no device. Then it moves the cursor exactly as KlvNext would
// and returns true; otherwise it leaves it and returns false.
bool plainEnter(KlvCursor* c) {
    const uint32_t level = c->level;
    const uint32_t remaining = c->levelRemaining[level];
    if (level + 1 >= kKlvLevels || remaining == 0 || uint64_t(c->position) + 1 >= c->wordCount ||
        typeAt(c, c->position) != 0 || (level == 0 && keyAt(c, c->position) == KlvKeyOf("DEVC")))
        return false;
    const uint64_t t = itemWords(c, c->position);
    if (remaining < t || t <= 2)
        return false;
    const uint64_t first = uint64_t(c->position) + 2;
    if (!plainItemAt(c, first, t - 2))
        return false;
    c->levelStart[level] = c->position;
    c->levelRemaining[level] = uint32_t(remaining - t);
    c->level = level + 1;
    c->levelRemaining[level + 1] = uint32_t(t - 2);
    c->position = uint32_t(first);
    return true;
}

// KlvNext (c, flags) with KlvRecurse where it steps from the last item of a level (not entered) to the item after
// that level, one level up: the level above stays open, and that item is valid, of a known type, has room for
// itself and names no device. Then it moves the cursor exactly as KlvNext would and returns true; otherwise it
// leaves it and returns false.
bool plainLeave(KlvCursor* c, uint32_t flags) {
    const uint32_t level = c->level;
    if (!(flags & KlvRecurse) || level == 0 || level >= kKlvLevels || uint64_t(c->position) + 1 >= c->wordCount ||
        typeAt(c, c->position) == 0)
        return false;
    const uint64_t t = itemWords(c, c->position);
    if (c->levelRemaining[level] != t)
        return false;
    const uint32_t parent = level - 1;
    const uint32_t left = c->levelRemaining[parent];
    if (parent > 0 && left == 0)
        return false; // KlvNext would leave more than one level
    // At the top level with nothing recorded, the item may take the rest of the buffer.
    const uint64_t next = c->position + t;
    if (!plainItemAt(c, next, left ? uint64_t(left) : uint64_t(c->wordCount)))
        return false;
    c->position = uint32_t(next);
    c->levelRemaining[level] = 0;
    c->level = parent;
    return true;
}

} // namespace

uint32_t KlvFindNext(KlvCursor* c, uint32_t key, uint32_t flags) {
    if (!c)
        return KlvErrArgument;
    if (c->position >= c->wordCount)
        return KlvErrBufferEnd;
    const KlvCursor saved = *c;
    for (;;) {
        const uint32_t result = plainStep(c, flags) || plainLeave(c, flags) ? uint32_t(KlvOk) : KlvNext(c, flags);
        if (result != KlvOk) {
            *c = saved;
            return result;
        }
        if (keyAt(c, c->position) == key)
            return KlvOk;
    }
}

uint32_t KlvFindEarlier(KlvCursor* c, uint32_t key, uint32_t flags) {
    if (!c)
        return KlvErrArgument;
    if (c->level == 0 || c->position >= c->wordCount)
        return KlvErrBufferEnd;
    const KlvCursor saved = *c;
    for (uint32_t i = c->level; i >= 1; --i) {
        c->level = i;
        c->levelSeek[i] = c->position;
        const uint64_t first = uint64_t(c->levelStart[i - 1]) + 2;
        if (first > c->position)
            break; // the recorded container does not enclose the position
        c->levelRemaining[i] += uint32_t(c->position - first);
        c->position = uint32_t(first);
        while (c->position < c->levelSeek[i] && c->level == i) {
            if (hasHeader(c, c->position) && keyAt(c, c->position) == key)
                return KlvOk;
            if (KlvNext(c, flags & KlvTolerant) != KlvOk)
                break;
        }
        if (!(flags & KlvRecurse) || i == 1)
            break;
        // Go on among the items before the container, one level out.
        const uint32_t container = saved.levelStart[i - 1];
        if (!hasHeader(c, container))
            break;
        c->position = container;
        c->level = i - 1;
        c->levelRemaining[i - 1] = saved.levelRemaining[i - 1] + uint32_t(itemWords(c, container));
    }
    *c = saved;
    return KlvErrNotFound;
}

uint32_t KlvSeekToSamples(KlvCursor* c) { return KlvSeekToSamples(c, nullptr); }

uint32_t KlvSeekToSamples(KlvCursor* c, KlvStickyItems* sticky) {
    if (!c)
        return KlvErrArgument;
    if (sticky) {
        std::fill(std::begin(sticky->found), std::end(sticky->found), false);
        sticky->gathered = false;
        if (uint64_t(c->position) + 1 < c->wordCount && typeAt(c, c->position) != 0)
            return KlvErrArgument; // gathering starts from a stream's first item
    }
    if (uint64_t(c->position) + 1 >= c->wordCount)
        return KlvErrBufferEnd;
    const KlvCursor saved = *c;
    if (typeAt(c, c->position) == 0) {
        const uint32_t result = plainEnter(c) ? uint32_t(KlvOk) : KlvNext(c, KlvRecurse | KlvTolerant);
        if (result != KlvOk) {
            *c = saved;
            return result;
        }
    }
    const uint32_t level = c->level;
    if (sticky && (level == 0 || c->position != uint64_t(c->levelStart[level - 1]) + 2))
        sticky = nullptr; // not where the search back would start
    else if (sticky)
        sticky->gathered = true;
    for (;;) {
        if (sticky && hasHeader(c, c->position)) {
            const int k = KlvStickyItems::indexOf(keyAt(c, c->position));
            if (k >= 0 && !sticky->found[k]) {
                sticky->found[k] = true;
                sticky->at[k] = *c;
            }
        }
        const uint32_t result = plainStep(c, KlvTolerant) ? uint32_t(KlvOk) : KlvNext(c, KlvTolerant);
        if (result != KlvOk) {
            *c = saved;
            return result;
        }
        if (c->level != level) {
            *c = saved;
            return KlvErrLevelEnd;
        }
        const uint64_t t = itemWords(c, c->position);
        const uint64_t limit = limitHere(c);
        if (t > limit) {
            *c = saved;
            return KlvErrStructure;
        }
        if (typeAt(c, c->position) == 0)
            return KlvOk;
        const uint32_t key = keyAt(c, c->position);
        if (t == limit) {
            if (KlvIsReservedKey(key)) {
                *c = saved;
                return KlvErrNotFound;
            }
            return KlvOk;
        }
        const uint64_t next = c->position + t;
        if (next < c->wordCount && keyAt(c, next) == key)
            return KlvOk;
    }
}

uint32_t KlvKey(const KlvCursor* c) { return c && hasHeader(c, c->position) ? keyAt(c, c->position) : 0; }

namespace {
bool innerHeader(const KlvCursor* c, uint32_t& type, uint32_t& size, uint32_t& repeat) {
    if (!hasHeader(c, c->position))
        return false;
    if (typeAt(c, c->position) == '#' && uint64_t(c->position) + 2 < c->wordCount) {
        const uint8_t* b = bytesOf(c) + 4 * (uint64_t(c->position) + 2);
        type = b[0];
        size = b[1];
        repeat = (uint32_t(b[2]) << 8) | b[3];
        return true;
    }
    type = typeAt(c, c->position);
    size = sizeAt(c, c->position);
    repeat = repeatAt(c, c->position);
    return true;
}
} // namespace

uint32_t KlvType(const KlvCursor* c) {
    uint32_t t, s, r;
    return c && innerHeader(c, t, s, r) ? t : 255;
}
uint32_t KlvStructSize(const KlvCursor* c) {
    uint32_t t, s, r;
    return c && innerHeader(c, t, s, r) ? s : 0;
}
uint32_t KlvRepeat(const KlvCursor* c) {
    uint32_t t, s, r;
    return c && innerHeader(c, t, s, r) ? r : 0;
}

uint32_t KlvRawDataSize(const KlvCursor* c) {
    if (!c || !hasHeader(c, c->position))
        return 0;
    const uint32_t n = sizeAt(c, c->position) * repeatAt(c, c->position);
    if (uint64_t(n / 4) + 2 > limitHere(c))
        return 0;
    return n;
}

uint32_t KlvDataSize(const KlvCursor* c) {
    uint32_t t, s, r;
    return c && innerHeader(c, t, s, r) ? s * r : 0;
}

uint32_t KlvElementsInStruct(const KlvCursor* c) {
    if (!c || !hasHeader(c, c->position))
        return 0;
    const uint32_t outer = typeAt(c, c->position);
    if (outer == 0)
        return 0;
    if (outer == '?') {
        KlvCursor copy = *c;
        if (KlvFindEarlier(&copy, KlvKeyOf("TYPE"), KlvTolerant) != KlvOk)
            return 0;
        char expanded[64];
        size_t capacity = sizeof expanded;
        const size_t n = klv::boundedDataBytes(&copy);
        if (KlvExpandTypeString(reinterpret_cast<const char*>(KlvRawData(&copy)), n, expanded, capacity) != KlvOk)
            return 0;
        return uint32_t(capacity);
    }
    const uint32_t typeSize = KlvTypeSize(KlvType(c));
    return typeSize ? KlvStructSize(c) / typeSize : 0;
}

uint32_t KlvDeviceName(const KlvCursor* c, char* text, size_t capacity) {
    if (!c || !text)
        return KlvErrArgument;
    const size_t length = strnlen(c->deviceName, sizeof c->deviceName);
    if (length >= capacity)
        return KlvErrArgument;
    std::memcpy(text, c->deviceName, length);
    text[length] = 0;
    return KlvOk;
}

uint32_t KlvExpandTypeString(const char* text, size_t length, char* out, size_t& capacity) {
    if (!out || capacity == 0)
        return KlvErrArgument;
    size_t o = 0;
    size_t i = 0;
    while (text && i < length && text[i]) {
        const char ch = text[i];
        if (ch == '[' && i > 0 && o > 0) {
            ++i;
            uint64_t n = 0;
            while (i < length && text[i] >= '0' && text[i] <= '9') {
                n = std::min<uint64_t>(n * 10 + uint64_t(text[i] - '0'), 1u << 20);
                ++i;
            }
            if (i < length && text[i] == ']')
                ++i;
            const char previous = out[o - 1];
            for (uint64_t k = 1; k < n; ++k) {
                if (o + 1 >= capacity)
                    return KlvErrArgument;
                out[o++] = previous;
            }
            continue;
        }
        if (o + 1 >= capacity)
            return KlvErrArgument;
        out[o++] = ch;
        ++i;
    }
    out[o] = 0;
    capacity = o;
    return KlvOk;
}

uint32_t KlvStructSizeOfTypeString(const char* text, size_t length) {
    if (!text)
        return 0;
    char expanded[64];
    const char* s = text;
    size_t n = length;
    if (std::memchr(text, '[', length)) {
        size_t capacity = sizeof expanded;
        if (KlvExpandTypeString(text, length, expanded, capacity) != KlvOk)
            return 0;
        s = expanded;
        n = capacity;
    }
    uint32_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == 0)
            continue;
        const uint32_t size = KlvTypeSize(uint8_t(s[i]));
        if (size == 0)
            return 0;
        total += size;
    }
    return total;
}

} // namespace vlm
