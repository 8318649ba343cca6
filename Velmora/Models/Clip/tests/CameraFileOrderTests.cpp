/*
 * Pins down the order in which imported camera files are listed. Names in a GoPro pattern come
 * first, by recording number and then chapter, with a rule for the counter starting again after
 * 9999; other names follow by base name and extension in byte order. The table goes through
 * ordered(), which turns the positions given by cameraFileOrder() back into names. Further tests
 * cover input order, Unicode forms, the digit parser and the sorting of import files.
 */
#include "Velmora/Models/Clip/CameraFileOrder.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vlm::test {
namespace {

using Names = std::vector<std::string>;

Names ordered(const Names& names) {
    Names out;
    // Each value is a position in the input, given in output order: positions 1, 0 mean names[1]
    // comes before names[0].
    for (const auto i : cameraFileOrder(names))
        out.push_back(names[i]);
    return out;
}

struct OrderCase {
    const char* name;
    Names input;
    Names expected;
};

// The number outranks the prefix: GOPR0011, GX010012, GX020012, GOPR0013 run 11, 12 (chapter 1),
// 12 (chapter 2), 13. A name that misses the pattern by one character, such as GO010002 or
// GOPR001, sorts among the other names.
TEST(CameraFileOrderTests, OrdersAsRecorded) {
    // The wrap rule starts above a difference of 9900. 9950 and 0050 differ by exactly 9900, so
    // 0050 comes first; 9951 and 0050 differ by 9901, so 9951 is taken as the older recording.
    // Equal keys need a stable sort: GP000012 and GOPR0012 share number 12 and chapter 0 and keep
    // their input order.
    const OrderCase cases[] = {
        {"mixed cameras and others",
         {"GX020012.MP4", "GOPR0013.MP4", "GX010012.MP4", "IMG_2.MOV", "GOPR0011.MP4", "clip.mov", "IMG_10.MOV"},
         {"GOPR0011.MP4", "GX010012.MP4", "GX020012.MP4", "GOPR0013.MP4", "IMG_10.MOV", "IMG_2.MOV", "clip.mov"}},
        {"chapters of one recording",
         {"GP020100.MP4", "GOPR0100.MP4", "GP010100.MP4"},
         {"GOPR0100.MP4", "GP010100.MP4", "GP020100.MP4"}},
        {"counter started again after 9999",
         {"GH010002.MP4", "GH019999.MP4", "GH019998.MP4"},
         {"GH019998.MP4", "GH019999.MP4", "GH010002.MP4"}},
        {"lower-case camera names",
         {"gopr0007.mp4", "GH010006.MP4", "gh010005.mp4"},
         {"gh010005.mp4", "GH010006.MP4", "gopr0007.mp4"}},
        {"camera name before any other", {"A.MP4", "GOPR0001.MP4"}, {"GOPR0001.MP4", "A.MP4"}},
        {"digit zero prefix, letter O, wrong lengths",
         {"GO010002.JPG", "G0010002.JPG", "GOPR00001.MP4", "GOPR001.MP4"},
         {"G0010002.JPG", "GO010002.JPG", "GOPR00001.MP4", "GOPR001.MP4"}},
        {"base name, then extension, byte order",
         {"IMG_0001.MOV", "IMG_0001.JPG", "Z.mov", "a.mov"},
         {"IMG_0001.JPG", "IMG_0001.MOV", "Z.mov", "a.mov"}},
        {"empty", {}, {}},
        {"one", {"x"}, {"x"}},
        {"equal keys keep their order", {"GP000012.MP4", "GOPR0012.MP4", "GX010042.MP4", "GH010042.MP4"},
         {"GP000012.MP4", "GOPR0012.MP4", "GX010042.MP4", "GH010042.MP4"}},
        {"same name twice", {"GOPR0001.MP4", "GOPR0001.JPG"}, {"GOPR0001.MP4", "GOPR0001.JPG"}},
        {"difference of exactly 9900 is plain", {"GOPR9950.MP4", "GOPR0050.MP4"}, {"GOPR0050.MP4", "GOPR9950.MP4"}},
        {"difference of 9901 wrapped", {"GOPR0050.MP4", "GOPR9951.MP4"}, {"GOPR9951.MP4", "GOPR0050.MP4"}},
        {"difference of 9901 wrapped, other input order", {"GOPR9951.MP4", "GOPR0050.MP4"},
         {"GOPR9951.MP4", "GOPR0050.MP4"}},
        {"letter in a digit group", {"GH01A234.MP4", "GOPRABCD.MP4", "GH010001.MP4"},
         {"GH010001.MP4", "GH01A234.MP4", "GOPRABCD.MP4"}},
        {"other makes follow", {"DJI_0001.MP4", "GX019999.MP4"}, {"GX019999.MP4", "DJI_0001.MP4"}},
        {"no extension and a double one", {"b.tar.gz", "b", "a.tar.gz"}, {"a.tar.gz", "b", "b.tar.gz"}},
        {"every GoPro family across the wrap",
         {"GX010002.MP4", "GOPR9998.MP4", "GP019999.MP4", "GH010001.MP4", "GP029999.MP4"},
         {"GOPR9998.MP4", "GP019999.MP4", "GP029999.MP4", "GH010001.MP4", "GX010002.MP4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ordered(c.input), c.expected);
    }
}

// The pairwise "wrapped" rule cannot order 0001, 5000 and 9950 consistently; the order stays total: whatever the
// input order, one result.
TEST(CameraFileOrderTests, SpreadNumbersGiveOneOrderWhateverTheInput) {
    // Pairwise, 0001 goes before 5000 and 5000 before 9950 (differences 4999 and 4950), yet 9950
    // goes before 0001 (difference 9949): a cycle that a plain comparison sort could not handle.
    Names names{"GOPR0001.MP4", "GOPR5000.MP4", "GOPR9950.MP4"};
    const auto first = ordered(names);
    // next_permutation visits all six orders only when it starts from the lowest one.
    std::sort(names.begin(), names.end());
    do {
        EXPECT_EQ(ordered(names), first);
    } while (std::next_permutation(names.begin(), names.end()));
    EXPECT_EQ(first, (Names{"GOPR9950.MP4", "GOPR0001.MP4", "GOPR5000.MP4"}));
}

TEST(CameraFileOrderTests, ComposedAndDecomposedNamesAreEqual) {
    // "é" composed and as "e" with a combining acute accent: equal, so input order holds.
    const Names names{"e\xCC\x81.mov", "\xC3\xA9.mov", "f.mov"};
    // The decomposed name starts with the byte of a plain "e", which is below "f", yet f.mov comes
    // first. Names are thus compared in composed form, where the first byte is 0xC3.
    EXPECT_EQ(ordered(names), (Names{"f.mov", "e\xCC\x81.mov", "\xC3\xA9.mov"}));
}

// Only ASCII digits count: an empty text, a sign, a space, a trailing newline or bytes outside
// ASCII give no value instead of a partial number.
TEST(CameraFileOrderTests, ParseDigits) {
    struct Case { const char* text; std::optional<int> value; };
    const Case cases[] = {{"0012", 12}, {"9999", 9999}, {"0", 0}, {"", std::nullopt}, {"+1", std::nullopt},
                          {"-1", std::nullopt}, {" 1", std::nullopt}, {"1\n", std::nullopt}, {"1a", std::nullopt},
                          {"\xD9\xA1", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDigits(c.text), c.value);
    }
}

TEST(CameraFileOrderTests, ImportFilesSortByTheirNameOnly) {
    // The folder dates disagree with the expected order on purpose: sorting by folder would put
    // notes.txt from 2023 first.
    std::vector<ImportFileRef> files{ImportFile::make("2024_0101_1200", "GX010001.MP4"),
                                     ImportFile::make("2023_0101_1200", "notes.txt"),
                                     ImportFile::make("2025_0101_1200", "GOPR9999.MP4")};
    const auto sorted = sortedByFileName(files);
    ASSERT_EQ(sorted.size(), 3u);
    // 9999 and 1 differ by 9998, above 9900, so GOPR9999 precedes GX010001; notes.txt is no camera
    // name and goes last.
    EXPECT_EQ(sorted[0], files[2]);
    EXPECT_EQ(sorted[1], files[0]);
    EXPECT_EQ(sorted[2], files[1]);
    EXPECT_EQ(files[0]->fileName(), "GX010001.MP4"); // the argument stays as it was
}

} // namespace
} // namespace vlm::test
