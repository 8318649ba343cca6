/*
 * Checks the identity rules of card files, the reading and writing of imported-list lines, the raw
 * values of backup modes, and the naming and ordering of volumes. The card-file cases build their
 * records from literal paths and numbers, so no card or file has to exist. The identity table
 * checks printed output as well as results, which makes the wording of those messages part of what
 * is tested.
 */
#include "Velmora/Features/Drives/BackupDriveMode.h"
#include "Velmora/Features/Drives/ImportableCardFile.h"
#include "Velmora/Features/Drives/MediaVolume.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vlm {
namespace {

// Dereferences the sub-path unchecked, so the path must have some text after its last "/DCIM/".
ImportableCardFile card(const std::string& path, std::optional<std::int64_t> size, std::optional<std::int64_t> time) {
    return ImportableCardFile(path, *ImportableCardFile::subPath(path), size, time);
}

// The output is the exact text the comparison must print, empty when it must stay silent.
struct IdentityCase {
    const char* name;
    ImportableCardFile left;
    ImportableCardFile right;
    bool equal;
    std::string output;
};

TEST(CardFileIdentity, TableOfMatches) {
    const std::string a = "/media/CARD/DCIM/100GOPRO/GX010001.MP4";
    const std::string moved = "/media/OTHER/DCIM/100GOPRO/GX010001.MP4";
    const std::string otherFolder = "/media/CARD/DCIM/101GOPRO/GX010001.MP4";
    const std::string otherName = "/media/CARD/DCIM/100GOPRO/GX010002.MP4";
    // The time cases sit on both sides of the 3600 s limit, in both directions; the printed
    // difference is left minus right, so 1000 against 4599 shows -3599. "names differ" disagrees
    // in size, time and sub-path yet prints nothing, because its file name differs too. The last
    // three rows lack a number, so only their sub-paths decide.
    const IdentityCase cases[] = {
        {"same numbers", card(a, 10, 1000), card(a, 10, 1000), true, ""},
        {"an hour later", card(a, 10, 4600), card(a, 10, 1000), true, ""},
        {"an hour earlier", card(a, 10, 1000), card(a, 10, 4600), true, ""},
        {"another card name", card(a, 10, 1000), card(moved, 10, 1000), true, ""},
        {"3601 s apart", card(a, 10, 4601), card(a, 10, 1000), false,
         "questionably matching file - " + a + "|10|4601\nDate mismatch: 4601 vs 1000 (diff: 3601s)\n"},
        {"3599 s apart", card(a, 10, 1000), card(a, 10, 4599), false,
         "questionably matching file - " + a + "|10|1000\nDate mismatch: 1000 vs 4599 (diff: -3599s)\n"},
        {"sizes differ", card(a, 10, 1000), card(a, 11, 1000), false,
         "questionably matching file - " + a + "|10|1000\nSize mismatch: 10, 11\n"},
        {"sub-paths differ", card(a, 10, 1000), card(otherFolder, 10, 1000), false,
         "questionably matching file - " + a + "|10|1000\nSubpath mismatch: 100GOPRO/GX010001.MP4, "
                                                "101GOPRO/GX010001.MP4\n"},
        {"names differ", card(a, 10, 1000), card(otherName, 99, 5), false, ""},
        {"no size left", card(a, std::nullopt, 1000), card(a, 99, 5), true, ""},
        {"no time right", card(a, 10, 1000), card(a, 99, std::nullopt), true, ""},
        {"no numbers, other sub-path", card(a, std::nullopt, std::nullopt), card(otherFolder, 10, 1000), false, ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        // Only the comparison runs while output is captured, so the text holds nothing but what it
        // printed.
        const bool equal = c.left == c.right;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(equal, c.equal) << c.name;
        EXPECT_EQ(printed, c.output) << c.name;
        // Records that compare equal must hash equal, or unordered containers would miss them.
        // That includes pairs whose sizes or times differ.
        if (equal) {
            EXPECT_EQ(std::hash<ImportableCardFile>()(c.left), std::hash<ImportableCardFile>()(c.right)) << c.name;
        }
    }
}

TEST(CardFileIdentity, ImportedLines) {
    const std::string path = "/media/CARD/DCIM/100GOPRO/GX010001.MP4";
    // Separates lines that are refused from lines that merely lose their numbers. Four pieces, or
    // pieces such as "" and "x", keep the record with empty numbers, and a size beyond 64 bits is
    // dropped while the time 1 beside it survives. A relative path, an extension that is not
    // accepted, or nothing after "/DCIM/" refuses the whole line.
    struct Case {
        std::string line;
        bool valid;
        std::optional<std::int64_t> size;
        std::optional<std::int64_t> time;
    } cases[] = {
        {path + "|123|456", true, 123, 456},
        {path, true, std::nullopt, std::nullopt},
        {path + "|-1|-1", true, std::nullopt, std::nullopt},
        {path + "|1|2|3", true, std::nullopt, std::nullopt},
        {path + "|+7|-5", true, 7, -5},
        {path + "||x", true, std::nullopt, std::nullopt},
        {path + "|99999999999999999999|1", true, std::nullopt, 1},
        {"media/CARD/DCIM/100GOPRO/GX010001.MP4|1|2", false, {}, {}},
        {"/media/CARD/DCIM/100GOPRO/GX010001.LRV|1|2", false, {}, {}},
        {"/media/CARD/DCIM/100GOPRO/GX010001.THM|1|2", false, {}, {}},
        {"/media/CARD/DCIM/|1|2", false, {}, {}},
        {"/media/CARD/DCIM/_vlm_imported.txt", false, {}, {}},
        {"/media/CARD/DCIM/100GOPRO/NOEXT|1|2", false, {}, {}},
        {"/media/CARD/DCIM/100GOPRO/IMG.Jpeg|1|2", true, 1, 2},
    };
    for (const auto& c : cases) {
        const auto file = ImportableCardFile::fromImportedLine(c.line);
        // Stops the test on a mismatch, so the reads below never touch an empty result.
        ASSERT_EQ(file.has_value(), c.valid) << c.line;
        if (!file)
            continue;
        EXPECT_EQ(file->size(), c.size) << c.line;
        EXPECT_EQ(file->creationSeconds(), c.time) << c.line;
    }
}

TEST(CardFileIdentity, ListTextRoundTrip) {
    const auto first = card("/m/C/DCIM/100GOPRO/GX010001.MP4", 10, 20);
    const auto second = card("/m/C/DCIM/100GOPRO/GX010002.MP4", std::nullopt, 30);
    EXPECT_EQ(importedListText({first, second}), "/m/C/DCIM/100GOPRO/GX010001.MP4|10|20\n"
                                                 "/m/C/DCIM/100GOPRO/GX010002.MP4|-1|30");
    EXPECT_EQ(importedListText({}), "");
    // The doubled CRLF and the final newline produce empty lines, and "not a line" fails the
    // absolute-path check, so two records remain of this text.
    const auto crlf = parseImportedList("/m/C/DCIM/100GOPRO/GX010001.MP4|10|20\r\n\r\n"
                                        "/m/C/DCIM/100GOPRO/GX010002.MP4|-1|30\r\nnot a line\n");
    ASSERT_EQ(crlf.size(), 2u);
    // Compares the written lines, since == would ignore the numbers of the second record, which
    // has no size.
    EXPECT_EQ(crlf[0].importedLine(), first.importedLine());
    EXPECT_EQ(crlf[1].importedLine(), second.importedLine());
}

TEST(CardFileIdentity, RoundsHalvesAwayFromZero) {
    // 10.5 tells this rounding from half-to-even, which would give 10, and -0.5 tells it from
    // rounding halves upwards, which would give 0.
    EXPECT_EQ(ImportableCardFile::roundedSeconds(10.5), 11);
    EXPECT_EQ(ImportableCardFile::roundedSeconds(-0.5), -1);
    EXPECT_EQ(ImportableCardFile::roundedSeconds(10.49), 10);
}

TEST(BackupMode, RawValues) {
    EXPECT_EQ(rawValue(BackupDriveMode::notABackup), "notABackup");
    EXPECT_EQ(backupDriveMode("retired"), BackupDriveMode::retired);
    // Raw values must match exactly: a capital letter or a trailing newline gives no mode.
    EXPECT_FALSE(backupDriveMode("Backup"));
    EXPECT_FALSE(backupDriveMode("backup\n"));
}

TEST(MediaVolumeTests, KeyEqualityAndOrder) {
    // The empty device becomes the placeholder seen in the key below.
    const auto volume = MediaVolume::fromMount("/media/pilot/CARD", "", false);
    EXPECT_EQ(volume.name, "CARD");
    EXPECT_EQ(volume.volumeKey(), "/media/pilot/CARD:NoBSDName");
    EXPECT_EQ(volume.urlText(), "file:///media/pilot/CARD/");
    auto readOnly = volume;
    // Changing the read-only flag alone makes the values unequal, although their volume keys stay
    // the same.
    readOnly.readOnly = true;
    EXPECT_FALSE(volume == readOnly);
    // Letter case is ignored and digits compare as numbers, so "card 2" follows "Card 1", and
    // "Card 02b" falls between 2 and 10.
    std::vector<std::string> names{"Card 10", "card 2", "Card 1", "Card 02b", "Backup"};
    std::stable_sort(names.begin(), names.end(), finderLess);
    EXPECT_EQ(names, (std::vector<std::string>{"Backup", "Card 1", "card 2", "Card 02b", "Card 10"}));
}

} // namespace
} // namespace vlm
