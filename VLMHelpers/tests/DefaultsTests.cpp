/*
 * Tests the typed settings keys, their migration and their bindings against a settings file in a
 * temporary folder. The fixture overrides UserDefaultsKey with its own suite, so the global
 * Defaults keys read and write there. Rebuilding that suite on the same file separates what
 * reached the disk from what was only registered in memory. Where the stored form matters, tests
 * look at m_suite directly or plant raw values behind the keys' backs.
 */
#include "RenderTypes/ImageRenderConfig.h"
#include "VLMHelpers/Defaults.h"
#include "VLMHelpers/DefaultsBinding.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

using namespace vlm;

namespace {

// A minimal JSON type for the optional-record key. Its conversion functions must stay in the same
// namespace, because nlohmann::json finds them by argument-dependent lookup.
struct Record {
    std::string name;
    int id = 0;
    bool operator==(const Record&) const = default;
};
void to_json(nlohmann::json& j, const Record& r) {
    j = {{"name", r.name}, {"id", r.id}};
}
void from_json(const nlohmann::json& j, Record& r) {
    // at() throws for a missing member and get_to for a wrong type, so a damaged record fails to
    // decode instead of passing with default members.
    j.at("name").get_to(r.name);
    j.at("id").get_to(r.id);
}

// Member order matters at the end of a test: the override goes first, then the suite, which syncs
// its file on destruction, and last the folder that holds the file.
class DefaultsTest : public ::testing::Test {
protected:
    // A fresh process's view of the settings file: stored values kept, registered defaults gone.
    void relaunch() {
        // The old override ends before the next one is set up, so the two never overlap. The path
        // stays the same, which lets the new suite find what the old one wrote.
        m_override.reset();
        m_suite = std::make_shared<UserDefaults>(QString::fromStdString((m_dir / "defaults.ini").string()));
        m_override.emplace(m_suite);
    }
    void SetUp() override { relaunch(); }
    // Writes a raw value as another program (or an older version) would have left it in the file.
    void storeRaw(const char* name, const QVariant& value) {
        // A QSettings of its own goes past the keys' encoding, so a test can plant text that no
        // key would write.
        QSettings raw(m_suite->filePath(), QSettings::IniFormat);
        raw.setValue(name, value);
        // raw is still open while relaunch runs, so the value is put into the file explicitly
        // first.
        raw.sync();
        relaunch();
    }

    test::TempDir m_dir;
    std::shared_ptr<UserDefaults> m_suite;
    std::optional<Dependencies::Override<UserDefaultsKey>> m_override;
};

} // namespace

// Pins each listed default, so changing one in Defaults means changing it here too. Video and
// picture values differ on purpose: contrast is 1.0 for video and 1.13 for pictures.
TEST_F(DefaultsTest, EmptySuiteReadsEveryDefault) {
    EXPECT_EQ(Defaults::vidPreprocessVibrance.read(), 0.8);
    EXPECT_EQ(Defaults::vidPreprocessBrightness.read(), 0.0);
    EXPECT_EQ(Defaults::vidPreprocessContrast.read(), 1.0);
    EXPECT_EQ(Defaults::vidPreprocessSaturation.read(), 1.0);
    EXPECT_EQ(Defaults::picPreprocessVibrance.read(), 0.0);
    EXPECT_EQ(Defaults::picPreprocessBrightness.read(), 0.06);
    EXPECT_EQ(Defaults::picPreprocessContrast.read(), 1.13);
    EXPECT_EQ(Defaults::picPreprocessSaturation.read(), 1.45);
    EXPECT_FALSE(Defaults::deleteAfterImport.read());
    EXPECT_EQ(Defaults::deleteModeAfterImport.read(), DriveDeleteMode::none);
    EXPECT_TRUE(Defaults::vidServerEnabled.read());
    EXPECT_EQ(Defaults::shortFreefallWarning.read(), ShortFreefallLevel::regular);
    EXPECT_TRUE(Defaults::showLogoWatermarkOnEdit.read());
    EXPECT_TRUE(Defaults::showLogoWatermarkOnPhotos.read());
    EXPECT_FALSE(Defaults::allowLargeImport.read());
    EXPECT_FALSE(Defaults::allowExtraTellTheStoryClips.read());
    EXPECT_FALSE(Defaults::pauseUploads.read());
    EXPECT_FALSE(Defaults::writePhotosAsAVIF.read());
    EXPECT_FALSE(Defaults::showInterestPointDebugInfo.read());
    EXPECT_EQ(Defaults::editPlayerVolume.read(), 1.0f);
    EXPECT_FALSE(Defaults::editPlayerMuted.read());
    EXPECT_EQ(Defaults::reviewPlayerVolume.read(), 1.0f);
    EXPECT_FALSE(Defaults::reviewPlayerMuted.read());
    // Defaults are registered, never written.
    EXPECT_FALSE(m_suite->stored("vidPreprocessVibrance"));
    EXPECT_FALSE(m_suite->stored("pauseUploads"));
}

// Each written value differs from its default (1.5 against 1.13, trim against none), so a write
// lost in the relaunch would show up as the default. 0.25 has an exact binary form, which makes
// the float comparison exact.
TEST_F(DefaultsTest, WrittenValuesSurviveARelaunchInTheirStoredForms) {
    Defaults::picPreprocessContrast.write(1.5);
    Defaults::pauseUploads.write(true);
    Defaults::editPlayerVolume.write(0.25f);
    Defaults::deleteModeAfterImport.write(DriveDeleteMode::trim);
    Defaults::shortFreefallWarning.write(ShortFreefallLevel::lower);
    relaunch();
    EXPECT_EQ(Defaults::picPreprocessContrast.read(), 1.5);
    EXPECT_TRUE(Defaults::pauseUploads.read());
    EXPECT_EQ(Defaults::editPlayerVolume.read(), 0.25f);
    EXPECT_EQ(Defaults::deleteModeAfterImport.read(), DriveDeleteMode::trim);
    EXPECT_EQ(Defaults::shortFreefallWarning.read(), ShortFreefallLevel::lower);
    // Enums are stored by text rather than by position, so reordering the enumerators leaves
    // existing files readable while changing a text does not.
    EXPECT_EQ(m_suite->stored("deleteModeAfterImport")->toString(), "trim");
    EXPECT_EQ(m_suite->stored("shortFreefallWarning")->toString(), "lower");
}

// Here each entry exists but cannot be decoded, which is a different path from the missing entries
// of an empty suite. A read must neither fail nor hand out a half-converted value such as 0 for
// "lots" or infinity for "inf".
TEST_F(DefaultsTest, UndecodableValuesReadAsTheDefault) {
    struct Case { const char* name; const char* key; QVariant stored; };
    const Case cases[] = {
        {"enum text of no case", "shortFreefallWarning", QString("medium")},
        {"delete mode in capitals", "deleteModeAfterImport", QString("DELETE")},
        {"bool as a word", "vidServerEnabled", QString("yes")},
        {"double as text", "vidPreprocessVibrance", QString("lots")},
        {"double not finite", "vidPreprocessContrast", QString("inf")},
        {"uuid malformed", "computerId", QString("not-a-uuid")},
    };
    // storeRaw relaunches each time, but earlier entries stay in the file, so all six bad values
    // are present when the reads begin.
    for (const auto& c : cases)
        storeRaw(c.key, c.stored);
    EXPECT_EQ(Defaults::shortFreefallWarning.read(), ShortFreefallLevel::regular);
    EXPECT_EQ(Defaults::deleteModeAfterImport.read(), DriveDeleteMode::none);
    EXPECT_TRUE(Defaults::vidServerEnabled.read());
    EXPECT_EQ(Defaults::vidPreprocessVibrance.read(), 0.8);
    EXPECT_EQ(Defaults::vidPreprocessContrast.read(), 1.0);
    // This key has no fixed default to compare with; the malformed text only has to give way to a
    // usable id.
    EXPECT_FALSE(Defaults::computerId.read().isNull());
}

// The four written values all differ from their defaults, so reading the defaults afterwards shows
// that the written ones no longer count.
TEST_F(DefaultsTest, ResetRemovesTheEntry) {
    Defaults::vidPreprocessVibrance.write(0.1);
    Defaults::vidPreprocessBrightness.write(0.2);
    Defaults::vidPreprocessContrast.write(0.3);
    Defaults::vidPreprocessSaturation.write(0.4);
    for (const auto* key : {&Defaults::vidPreprocessVibrance, &Defaults::vidPreprocessBrightness,
                            &Defaults::vidPreprocessContrast, &Defaults::vidPreprocessSaturation})
        key->reset();
    EXPECT_EQ(Defaults::vidPreprocessVibrance.read(), 0.8);
    EXPECT_EQ(Defaults::vidPreprocessBrightness.read(), 0.0);
    EXPECT_EQ(Defaults::vidPreprocessContrast.read(), 1.0);
    EXPECT_EQ(Defaults::vidPreprocessSaturation.read(), 1.0);
    // Reading 0.8 could also mean that reset had stored the default; the missing entry rules that
    // out.
    EXPECT_FALSE(m_suite->stored("vidPreprocessVibrance"));
}

// Reading this key has a side effect: the first read makes the id and stores it. The second read
// checks that it is kept within one suite, and the read after the relaunch that it comes from the
// file.
TEST_F(DefaultsTest, ComputerIdIsMadeOnceAndKeptAcrossLaunches) {
    const QUuid first = Defaults::computerId.read();
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(Defaults::computerId.read(), first);
    // The stored form is upper case without braces, and this comparison fixes it for existing
    // files.
    EXPECT_EQ(m_suite->stored("computerId")->toString(), first.toString(QUuid::WithoutBraces).toUpper());
    relaunch();
    EXPECT_EQ(Defaults::computerId.read(), first);
}

// The old flag wins over a mode that is already set: true turns trim into delete_. The migration
// then leaves the flag reading false, which is what makes a later run do nothing.
TEST_F(DefaultsTest, MigrationOfDeleteAfterImportActsOnce) {
    storeRaw("deleteAfterImport", true);
    Defaults::deleteModeAfterImport.write(DriveDeleteMode::trim);
    Defaults::migrateDeleteAfterImport();
    EXPECT_EQ(Defaults::deleteModeAfterImport.read(), DriveDeleteMode::delete_);
    EXPECT_FALSE(Defaults::deleteAfterImport.read());

    relaunch();
    // With the flag still set, the second migration would turn this none into delete_ again, so
    // the user's later choice would be lost at each start.
    Defaults::deleteModeAfterImport.write(DriveDeleteMode::none);
    Defaults::migrateDeleteAfterImport();
    EXPECT_EQ(Defaults::deleteModeAfterImport.read(), DriveDeleteMode::none) << "a second start changes nothing";
}

// Starting from the default false, only the first write of true and the reset change what the key
// reads, which gives {true, false}. Repeating a value or writing another key adds nothing.
TEST_F(DefaultsTest, ObserversSeeOnlyRealChanges) {
    QObject context;
    std::vector<bool> seen;
    Defaults::pauseUploads.observe(&context, [&](bool v) { seen.push_back(v); });
    Defaults::pauseUploads.write(false); // same as the default: no change
    Defaults::pauseUploads.write(true);
    Defaults::pauseUploads.write(true);
    Defaults::pauseUploads.reset();
    Defaults::allowLargeImport.write(true); // another key
    // No event loop runs in between, so the observer has to be called directly during the write or
    // reset on this thread.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(DefaultsTest, OptionalRecordIsJsonTextAndNilIsNoEntry) {
    // The key below takes its suite from the provider, which the fixture does not override.
    // Pointing the provider at m_suite lets the test inspect the stored text.
    Dependencies::Override<DefaultsProviderKey> provider(m_suite);
    const DefaultsKey<std::optional<Record>> key{"dropzoneDetails", std::optional<Record>(),
                                                 DefaultsKeyOptions{.suite = DefaultsSuite::provider}};
    EXPECT_FALSE(key.read());
    key.write(Record{"Skydive", 7});
    EXPECT_EQ(key.read(), (Record{"Skydive", 7}));
    // Comparing parsed JSON rather than text keeps the test independent of member order and
    // spacing.
    EXPECT_EQ(nlohmann::json::parse(m_suite->stored("dropzoneDetails")->toString().toStdString()),
              (nlohmann::json{{"name", "Skydive"}, {"id", 7}}));
    // Writing nil has to remove the entry, not store a JSON null.
    key.write(std::nullopt);
    EXPECT_FALSE(m_suite->stored("dropzoneDetails"));
    // The closing brace is missing, so parsing already fails before the wrong type of "name" could
    // matter.
    storeRaw("dropzoneDetails", QString("{\"name\": 3"));
    EXPECT_FALSE(key.read()) << "unreadable JSON reads as nil";
}

// Each call collects the current key values again, so a write or reset shows in the next config
// without any refresh. The untouched vidVibrance checks that changing one key leaves the others at
// their defaults.
TEST_F(DefaultsTest, ImageRenderConfigIsReadAfreshEveryTime) {
    EXPECT_EQ(Defaults::currentImageRenderConfig<ImageRenderConfig>(), ImageRenderConfig::defaults());
    Defaults::picPreprocessContrast.write(1.3);
    Defaults::showLogoWatermarkOnEdit.write(false);
    const auto changed = Defaults::currentImageRenderConfig<ImageRenderConfig>();
    EXPECT_EQ(changed.picContrast, 1.3);
    EXPECT_FALSE(changed.showLogoWatermarkOnEdit);
    EXPECT_EQ(changed.vidVibrance, 0.8);
    Defaults::picPreprocessContrast.reset();
    EXPECT_EQ(Defaults::currentImageRenderConfig<ImageRenderConfig>().picContrast, 1.13);
}

TEST_F(DefaultsTest, BindingReadsWritesAndFollowsTheKey) {
    // make returns a raw pointer that the test takes over; the unique_ptr deletes the binding at
    // the end.
    std::unique_ptr<DefaultsBinding> mode(DefaultsBinding::make(Defaults::deleteModeAfterImport));
    std::unique_ptr<DefaultsBinding> paused(DefaultsBinding::make(Defaults::pauseUploads));
    // The spies are attached before the first change, so the counts at the end cover the whole
    // test.
    QSignalSpy modeChanges(mode.get(), &DefaultsBinding::valueChanged);
    QSignalSpy pausedChanges(paused.get(), &DefaultsBinding::valueChanged);
    EXPECT_EQ(mode->value(), QVariant(QString("none")));
    // Goes through Qt's property system by name, whereas setValue below is called directly; both
    // ways have to reach the key.
    mode->setProperty("value", QString("trim"));
    EXPECT_EQ(Defaults::deleteModeAfterImport.read(), DriveDeleteMode::trim);
    mode->setValue(QString("sometimes")); // no such case: ignored
    EXPECT_EQ(Defaults::deleteModeAfterImport.read(), DriveDeleteMode::trim);
    Defaults::pauseUploads.write(true); // written elsewhere
    EXPECT_EQ(paused->value(), QVariant(true));
    paused->reset();
    EXPECT_EQ(paused->value(), QVariant(false));
    // One change for mode, since the rejected text emits nothing, and two for paused: the write
    // made through the key and the reset made through the binding.
    EXPECT_EQ(modeChanges.count(), 1);
    EXPECT_EQ(pausedChanges.count(), 2);
}
