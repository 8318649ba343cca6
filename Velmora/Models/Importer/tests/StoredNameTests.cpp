/*
 * Pins down how file names with raw bytes are stored as text: a byte that is not part of valid
 * UTF-8 becomes a NUL and two lowercase hex digits, and the rest stays as it is. The tests go from
 * bytes to stored text and back, then through malformed escapes, then through an ImportFile
 * written to JSON and read again.
 */
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/Importer/StoredName.h"

#include "TYHelpers/Utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vlm {
namespace {

TEST(StoredName, EscapesOnlyBytesThatAreNotUtf8AndReadsThemBack) {
    struct Case {
        std::string bytes;
        std::string stored;
    };
    // Stored forms are built with an explicit length, because a plain literal would end at its
    // first NUL.
    const Case cases[] = {
        {"GX010001.MP4", "GX010001.MP4"},
        {"caf\xc3\xa9 \xf0\x9f\xaa\x82", "caf\xc3\xa9 \xf0\x9f\xaa\x82"}, // valid UTF-8 stays as it is
        {"caf\xe9", std::string("caf\0e9", 6)},
        {"\xff\xfe", std::string("\0ff\0fe", 6)},
        {"a\xc3(", std::string("a\0c3(", 5)},             // a lead byte without its continuation
        {"\xed\xa0\x80", std::string("\0ed\0a0\0" "80", 9)}, // an encoded surrogate
        {"\xc0\xaf", std::string("\0c0\0af", 6)},         // an overlong slash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto stored = storedName(c.bytes);
        EXPECT_EQ(stored, c.stored);
        EXPECT_TRUE(isValidUtf8(stored));
        EXPECT_EQ(nameFromStored(stored), c.bytes);
    }
}

TEST(StoredName, MalformedEscapesAreRefused) {
    // Refused are escapes cut short, digits that are not hex, an escaped 0x41 (a plain "A", which
    // needs no escape) and uppercase hex, so a name has a single stored form. The literal "\0"
    // "41" is split because "\041" would be one octal escape.
    for (const auto& stored : {std::string("a\0", 2), std::string("a\0e", 3), std::string("a\0zz", 4),
                               std::string("a\0" "41", 4), std::string("a\0E9", 4)}) {
        SCOPED_TRACE(stored);
        EXPECT_FALSE(nameFromStored(stored));
    }
}

TEST(StoredName, ImportedFilesWithRawBytesRoundTripThroughJson) {
    auto file = ImportFile::make("2024_0511 caf\xe9", "IMG\xff.JPG");
    // dump() throws on text that is not UTF-8, so a raw byte reaching the JSON would already fail
    // here.
    const auto text = file->toJson().dump();
    auto back = ImportFile::fromJson(nlohmann::json::parse(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->folderName(), file->folderName());
    EXPECT_EQ(back->fileName(), file->fileName());
    // A stored NUL that is not an escape is still refused, as is an escaped NUL.
    for (const auto& name : {std::string("IMG\0_1.JPG", 10), std::string("IMG\0" "00.JPG", 10)}) {
        // Built by hand, so the name goes to fromJson without passing through storedName.
        nlohmann::json bad = {{"folderName", "F"}, {"fileName", name}};
        EXPECT_THROW(ImportFile::fromJson(bad), std::exception);
    }
}

} // namespace
} // namespace vlm
