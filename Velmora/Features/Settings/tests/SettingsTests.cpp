/*
 * Tests the settings models against temporary settings, a hand-driven clock and a dummy dropzone
 * record. Each test makes its models directly and checks what they show, what they store and how
 * often they signal. Where a model is compared with its setting, the test changes the setting
 * behind the model's back to tell a copied value from one read live. Previews run only as the test
 * clock is advanced, so run counts do not depend on the machine's speed.
 */
#include "Velmora/Features/Settings/SettingsWindowVM.h"

#include "DZInfo/DZInfoManager.h"
#include "TYHelpers/Dependencies.h"
#include "TYObserver/TYObserver.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/ServerLocationProvider.h"
#include "VLMAPI/TokenProvider.h"
#include "VLMHelpers/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using namespace std::chrono_literals;

// Puts replacements for the settings, the clock and the dropzone provider in place before a test
// body runs. Each object is declared above its override because the override is initialised from
// it, and members are destroyed in reverse order. Models must therefore be made inside the test,
// where they find the replacements.
class SettingsTest : public ::testing::Test {
protected:
    std::shared_ptr<UserDefaults> suite = UserDefaults::makeTemporary();
    Dependencies::Override<UserDefaultsKey> suiteOverride{suite};
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    // Kept under its concrete type so that tests can call modifyInfo and setInfo, which change the
    // record the models read.
    std::shared_ptr<DummyDZInfo> dz = std::make_shared<DummyDZInfo>();
    Dependencies::Override<DZInfoProviderKey> dzOverride{std::shared_ptr<DZInfoProvider>(dz)};
};

TEST_F(SettingsTest, TabsComeInTheWindowsOrderWithTheirSymbols) {
    // A null drives model and an empty reload function are enough here, since only the tab table
    // is read.
    SettingsWindowVM vm(nullptr, {});
    std::vector<std::pair<QString, QString>> seen;
    for (const auto& t : vm.tabs()) {
        const auto m = t.toMap();
        seen.emplace_back(m["label"].toString(), m["symbol"].toString());
    }
    const std::vector<std::pair<QString, QString>> expected = {
        {"Dropzone", "person.circle"},       {"Edit", "scissors"},
        {"Video Processing", "video"},       {"Image Processing", "photo"},
        {"Drives", "externaldrive"},         {"Video Server", "play.rectangle.on.rectangle"},
        {"Edge Cases", "person.fill.turn.right"}};
    // Compares whole lists, so a missing, added or moved tab fails as well as a changed label or
    // symbol. The ids are not checked.
    EXPECT_EQ(seen, expected);
}

TEST_F(SettingsTest, EdgeCasesStoreEveryAssignmentAndReadOnlyAtCreation) {
    EdgeCasesVM vm(false);
    EXPECT_FALSE(vm.showsAvifRow());
    EXPECT_TRUE(EdgeCasesVM(true).showsAvifRow());
    // Attached before the first assignment, so that the change from false to true is counted.
    QSignalSpy changed(&vm, &EdgeCasesVM::allowLargeImportChanged);
    vm.setAllowLargeImport(true);
    EXPECT_TRUE(Defaults::allowLargeImport.read());
    EXPECT_TRUE(EdgeCasesVM(false).allowLargeImport()); // a model made afterwards starts with it on

    // Changed elsewhere: the model does not follow, but assigning its (unchanged) value stores it again.
    Defaults::allowExtraTellTheStoryClips.write(true);
    // The model still holds the false it read when made, although the setting is now true.
    EXPECT_FALSE(vm.allowExtraTellTheStoryClips());
    vm.setAllowExtraTellTheStoryClips(false);
    EXPECT_FALSE(Defaults::allowExtraTellTheStoryClips.read());
    vm.setAllowLargeImport(true);
    // True was assigned twice: the first changed the model's false and signalled, the second met
    // an equal value and did not.
    EXPECT_EQ(changed.count(), 1);
    vm.setWritePhotosAsAVIF(true);
    EXPECT_TRUE(Defaults::writePhotosAsAVIF.read());
}

TEST_F(SettingsTest, PauseUploadsFollowsTheSettingChangedAnywhere) {
    EdgeCasesVM vm(false);
    QSignalSpy changed(&vm, &EdgeCasesVM::pauseUploadsChanged);
    vm.setPauseUploads(true);
    EXPECT_TRUE(Defaults::pauseUploads.read());
    // This write bypasses the model, which must still signal through its observer.
    Defaults::pauseUploads.write(false); // the info column's "Enable Uploads"
    EXPECT_FALSE(vm.pauseUploads());
    // One signal for the change to true through the model and one for the change back through the
    // setting. The count is read without running an event loop, so the observer has to be called
    // during the write.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SettingsTest, EditTabStoresTheWarningLevelAndShowsTheDropzonesValues) {
    {
        // The inner scope destroys this model, so the next one can know the level only from the
        // setting.
        EditSettingsVM vm;
        EXPECT_EQ(vm.freefallWarningLevel(), int(ShortFreefallLevel::regular));
        vm.setFreefallWarningLevel(int(ShortFreefallLevel::lower));
        EXPECT_EQ(Defaults::shortFreefallWarning.read(), ShortFreefallLevel::lower);
    }
    EditSettingsVM vm;
    EXPECT_EQ(vm.freefallWarningLevel(), int(ShortFreefallLevel::lower));

    const std::pair<Resolution, const char*> names[] = {{Resolution::_4k, "4K"},   {Resolution::_2_7k, "2.7K"},
                                                        {Resolution::_1080p, "1080p"}, {Resolution::_720p, "720p"},
                                                        {Resolution::vga, "VGA"},  {Resolution::small, "Small"}};
    for (const auto& [resolution, name] : names) {
        // The same model is kept while the record changes under it; a copy taken when the model
        // was made would fail from the second name on.
        dz->modifyInfo([r = resolution](DZInfo& i) { i.uploadResolution = r; });
        EXPECT_EQ(vm.uploadResolution(), name);
    }
    dz->modifyInfo([](DZInfo& i) { i.audioMixStyle = AudioMixStyle::environmental; });
    EXPECT_EQ(vm.audioMixStyle(), "Environmental: mostly camera audio");
    // Switching back after environmental shows that both texts follow the record.
    dz->modifyInfo([](DZInfo& i) { i.audioMixStyle = AudioMixStyle::mostlyMusic; });
    EXPECT_EQ(vm.audioMixStyle(), "Default: mostly music");
}

TEST_F(SettingsTest, VideoServerSwitchPostsOncePerChangeAndAlwaysWrites) {
    // Must come before the model is made, because the model reads the setting only once, in its
    // constructor.
    Defaults::vidServerEnabled.write(false);
    VideoServerVM vm;
    EXPECT_FALSE(vm.enabled());
    int posts = 0;
    auto observer = TYObserver::make(VideoServerVM::serverActivationChanged, nullptr,
                                     [&](const Notification&) { ++posts; });
    vm.setEnabled(true);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(Defaults::vidServerEnabled.read());
    Defaults::vidServerEnabled.write(false); // changed behind the model's back
    // The model already holds true while the setting holds false. The setter finds no change, so
    // it posts nothing, but it still writes true over the false.
    vm.setEnabled(true);                     // the same value: written, not posted
    EXPECT_TRUE(Defaults::vidServerEnabled.read());
    EXPECT_EQ(posts, 1);
    vm.setEnabled(false);
    // The third assignment is a real change from true to false and brings the second post.
    EXPECT_EQ(posts, 2);
}

// The tabs' notes name the web service's management page as a link over their own words, whatever the address
// holds.
TEST_F(SettingsTest, TheNotesLinkTheManagementPage) {
    // The ampersand in the path has to be escaped inside the link's href, where it becomes &amp;.
    const QUrl root("https://dz.example.com/a'b&c");
    Dependencies::Override<EndpointsKey> endpoints(
        std::make_shared<const Endpoints>(TestingServerLocationProvider(root, root)));
    const QString page = Dependencies::get<EndpointsKey>()->dropzoneManagement().toString();
    // Without an ampersand in the final address, the comparisons below would pass even if nothing
    // were escaped.
    ASSERT_TRUE(page.contains('&'));
    const QString link = "<a href=\"" + page.toHtmlEscaped() + "\">";
    EXPECT_EQ(DropzoneSettingsVM().managementNote(),
              "This information can be updated on " + link + "the Velmora website</a>");
    // The note's line break has to arrive as a br tag, since the note is shown as styled text.
    EXPECT_EQ(EditSettingsVM().managementNote(),
              "These settings are not editable here!<br>They can be adjusted by your administrator on " + link +
                  "the Velmora website</a>");
    // The linked words hold only the root's host and "/settings"; the root's path shows up in the
    // address alone.
    EXPECT_EQ(VideoServerVM().linkNote(),
              "Your administrator can configure settings and add posters at " + link + "dz.example.com/settings</a>");
}

TEST_F(SettingsTest, SliderPercentagesFromTheDefaults) {
    struct Row {
        double lower, upper;
    };
    // One range for each value, in the order that readings lists them: vibrance, brightness,
    // contrast, saturation. The middle of a range reads as 0 and the upper end as 100, so an image
    // brightness of 0.06 in -0.5 to 0.5 gives 0.06 / 0.5, or 12.
    const Row rows[] = {{-1, 1}, {-0.5, 0.5}, {0.5, 1.5}, {0, 2}};
    VideoProcessVM video;
    ImageProcessVM image;
    const auto readings = [&](VideoProcessVM& vm) {
        const double values[] = {vm.vibrance(), vm.brightness(), vm.contrast(), vm.saturation()};
        std::vector<int> out;
        for (int i = 0; i < 4; ++i)
            out.push_back(VideoProcessVM::percentage(values[i], rows[i].lower, rows[i].upper));
        return out;
    };
    EXPECT_EQ(readings(video), (std::vector<int>{80, 0, 0, 0}));
    // The contrast of 26 stands for 1.13, as (1.13 - 1) / 0.5 is 0.26, and the saturation of 45
    // for 1.45 in the range 0 to 2.
    EXPECT_EQ(readings(image), (std::vector<int>{0, 12, 26, 45}));
    image.setSaturation(2.5);
    // A value beyond its range is not clamped: (2.5 - 1) / 1 reads as 150.
    EXPECT_EQ(readings(image)[3], 150);
    // A range of no width has no half to divide by, and the answer is 0.
    EXPECT_EQ(VideoProcessVM::percentage(0.3, 1, 1), 0);
    EXPECT_EQ(VideoProcessVM::percentage(-0.005, -1, 1), -1); // halves away from zero
}

TEST_F(SettingsTest, NeutralThenDefaultLeavesNoStoredVideoKey) {
    VideoProcessVM vm;
    vm.neutral();
    EXPECT_EQ(vm.vibrance(), 0);
    // Neutral is stored as an explicit 0, which is not the same as having no stored value: without
    // one, vibrance reads 0.8.
    EXPECT_TRUE(suite->stored("vidPreprocessVibrance").has_value());
    vm.resetToDefaults();
    // A reset removes the keys instead of writing the default numbers into them, so the values
    // read afterwards are the built-in ones.
    for (const char* key : {"vidPreprocessVibrance", "vidPreprocessBrightness", "vidPreprocessContrast",
                            "vidPreprocessSaturation"})
        EXPECT_FALSE(suite->stored(key).has_value()) << key;
    EXPECT_EQ(vm.vibrance(), 0.8);
    // The image keys were never touched.
    EXPECT_EQ(ImageProcessVM().saturation(), 1.45);
}

TEST_F(SettingsTest, PreviewRunsAtMostFiveTimesASecondWithTheLastValues) {
    VideoProcessVM vm;
    EXPECT_FALSE(vm.customImagesProvided());
    // Making the model only schedules the first run; no picture exists until the clock moves.
    EXPECT_FALSE(vm.brightImageProcessed().has_value());
    clock->advance(200ms);
    ASSERT_EQ(vm.processingRuns(), 1);
    ASSERT_TRUE(vm.brightImageProcessed().has_value());
    EXPECT_TRUE(vm.brightImageUrl().startsWith("data:image/png;base64,"));

    // A drag: twenty values over one second.
    for (int i = 0; i < 20; ++i) {
        // Twenty steps of 50 ms cover 1000 ms, which at one run per 200 ms leaves room for about
        // five runs, far fewer than the twenty assignments.
        vm.setSaturation(i * 0.1);
        clock->advance(50ms);
    }
    // Gives a run still waiting after the last assignment the time to finish, so that the count is
    // final and nothing is pending.
    clock->advance(200ms);
    // The 1 is the run made before the drag. The drag itself may take four to six, depending on
    // how its start and end fall against the 200 ms spacing.
    EXPECT_LE(vm.processingRuns(), 1 + 6);
    EXPECT_GE(vm.processingRuns(), 1 + 4);
    EXPECT_FALSE(vm.runPending());

    // The last run used the last values: saturation 0 makes a grey picture.
    vm.neutral();
    // Set after neutral, which would otherwise put the saturation back to 1. Neutral also clears
    // the other adjustments, leaving saturation as the only one at work.
    vm.setSaturation(0);
    clock->advance(200ms);
    const QImage grey = *vm.dullImageProcessed();
    const QColor c = grey.pixelColor(90, 235);
    // Equal channels mean grey; the tolerance of 2 leaves room for rounding in the processing.
    EXPECT_NEAR(c.red(), c.green(), 2);
    EXPECT_NEAR(c.green(), c.blue(), 2);

    QImage own(64, 36, QImage::Format_RGBA8888);
    own.fill(Qt::red);
    // One picture of the two is enough to count as custom.
    EXPECT_TRUE(VideoProcessVM(own, std::nullopt).customImagesProvided());
}

// The examples are the application's own pictures: read from its resources, a clear sky over the landing area
// and a grey one; the model processes them untouched by neutral values.
TEST_F(SettingsTest, TheExamplesAreTheBrightAndTheDullDayPictures) {
    const QImage bright = exampleImages::brightDay();
    const QImage dull = exampleImages::dullDay();
    // Checked with ASSERT because sizes and pixels of a picture that failed to load would say
    // nothing useful.
    ASSERT_FALSE(bright.isNull());
    ASSERT_FALSE(dull.isNull());
    EXPECT_EQ(bright.size(), QSize(480, 270));
    EXPECT_EQ(dull.size(), QSize(480, 270));
    // A point near the top centre, inside the sky of both 480 by 270 pictures.
    const QColor brightSky = bright.pixelColor(240, 10);
    const QColor dullSky = dull.pixelColor(240, 10);
    EXPECT_GT(brightSky.blue() - brightSky.red(), 100) << "a blue sky";
    EXPECT_LT(std::abs(dullSky.blue() - dullSky.red()), 30) << "a grey one";
    EXPECT_GT(bright.pixelColor(240, 60).red(), 200) << "the red canopy";

    VideoProcessVM vm;
    // Comes before the clock moves, so the first run already uses neutral values and not the
    // default vibrance of 0.8.
    vm.neutral();
    clock->advance(200ms);
    ASSERT_TRUE(vm.brightImageProcessed().has_value());
    EXPECT_EQ(vm.brightImageProcessed()->size(), bright.size());
    const QColor processed = vm.brightImageProcessed()->pixelColor(240, 10);
    // Neutral values must return the source's colour, give or take 2 for rounding.
    EXPECT_NEAR(processed.blue(), brightSky.blue(), 2);
    EXPECT_NEAR(processed.red(), brightSky.red(), 2);
}

TEST_F(SettingsTest, OverrideModelKeepsItsValuesAwayFromTheSettings) {
    // Starts from neutral with the logo off, so that the values read below can be traced to this
    // config and not to the settings.
    auto start = ImageRenderConfig::neutral();
    start.showLogoWatermarkOnPhotos = false;
    OverrideImageProcessVM vm(start);
    EXPECT_EQ(vm.explanation(),
              "Adjust processing for this video.\n(You can select photos to pick the examples used here)");
    EXPECT_EQ(vm.saturation(), 1);
    EXPECT_FALSE(vm.showLogo());

    vm.setSaturation(0.4);
    vm.setBrightness(-0.2);
    vm.setShowLogo(true);
    EXPECT_EQ(vm.overrideConfig().picSaturation, 0.4);
    EXPECT_EQ(vm.overrideConfig().picBrightness, -0.2);
    EXPECT_TRUE(vm.overrideConfig().showLogoWatermarkOnPhotos);
    // Still the neutral 1 after the photo saturation went to 0.4, so the setters write the photo
    // fields only.
    EXPECT_EQ(vm.overrideConfig().vidSaturation, 1); // the video fields are not this sheet's
    // The three assignments above must leave no trace in the settings; a stored key would change
    // the application's own processing.
    for (const char* key : {"picPreprocessSaturation", "picPreprocessBrightness", "showLogoWatermarkOnPhotos"})
        EXPECT_FALSE(suite->stored(key).has_value()) << key;

    // "Default" copies the application's photo values as they are now, not the built-in ones; the switch stays.
    Defaults::picPreprocessContrast.write(1.3);
    vm.setShowLogo(false);
    // The logo was switched off just before this, and the reset must leave it off while it
    // replaces the four photo values.
    vm.resetToDefaults();
    const auto& c = vm.overrideConfig();
    // Only the contrast comes from a stored setting, 1.3; vibrance 0, brightness 0.06 and
    // saturation 1.45 are the built-in values, as nothing is stored for them.
    EXPECT_EQ(std::vector<double>({c.picVibrance, c.picBrightness, c.picContrast, c.picSaturation}),
              (std::vector<double>{0, 0.06, 1.3, 1.45}));
    EXPECT_FALSE(c.showLogoWatermarkOnPhotos);

    // The preview runs with the held values: saturation 0 makes a grey picture.
    vm.neutral();
    // Held in the model's own config. The grey result below shows that the preview takes its
    // values from there, because the setting would give 1.45.
    vm.setSaturation(0);
    clock->advance(200ms);
    ASSERT_TRUE(vm.dullImageProcessed().has_value());
    const QColor px = vm.dullImageProcessed()->pixelColor(90, 235);
    EXPECT_NEAR(px.red(), px.green(), 2);
    EXPECT_NEAR(px.green(), px.blue(), 2);
    // The application's saturation is unchanged although the model holds 0.
    EXPECT_EQ(Defaults::picPreprocessSaturation.read(), 1.45);
}

TEST_F(SettingsTest, DeleteModeExplanationFollowsTheSetting) {
    DriveSettingsVM vm;
    QSignalSpy changed(&vm, &DriveSettingsVM::deleteModeChanged);
    EXPECT_EQ(vm.deleteModeExplanation(), "You are responsible for clearing your card when you are ready");
    // The first change goes through the model and the second straight to the setting. Both must
    // alter the explanation and signal, hence the count of 2 below.
    vm.setDeleteMode(int(DriveDeleteMode::trim));
    EXPECT_EQ(Defaults::deleteModeAfterImport.read(), DriveDeleteMode::trim);
    EXPECT_EQ(vm.deleteModeExplanation(), "Velmora will delete older files to maintain 25gb of free space");
    Defaults::deleteModeAfterImport.write(DriveDeleteMode::delete_);
    EXPECT_EQ(vm.deleteModeExplanation(), "Velmora will delete your entire DCIM folder");
    EXPECT_EQ(changed.count(), 2);
    const int target = DriveSettingsVM::targetProjectCount();
    // The count may be any of these three, so the sentence below is built from the number returned
    // and not from a fixed one.
    EXPECT_TRUE(target == 200 || target == 75 || target == 50);
    EXPECT_EQ(DriveSettingsVM::evictionLine(),
              QStringLiteral("Additionally, the most recent 10 or %1 projects are kept depending on available space")
                  .arg(target));
}

TEST_F(SettingsTest, RefusedBackupModeShowsTheAlertAndTheRowKeepsTheDrivesMode) {
    QTemporaryDir mount;
    auto drive = test::run(Drive::make(MediaVolume("CARD", mount.path().toStdString(), "sdz1", true)));
    DriveSettingsVM vm;
    vm.setDrives({drive});
    // Guards the index(0) lookups below, which need a row to exist.
    ASSERT_EQ(vm.rowCount(), 1);
    EXPECT_EQ(vm.data(vm.index(0), DriveSettingsVM::NameRole).toString(), "CARD");
    // Run to its end before the checks, because the alert is a result of the finished task.
    test::run(vm.setBackupModeTask(0, int(BackupDriveMode::backup)));
    EXPECT_TRUE(vm.alert()->shown());
    EXPECT_EQ(vm.alert()->title(), "Cannot Set Backup Drive");
    EXPECT_EQ(vm.alert()->message(),
              "This drive is read-only. It is probably NTFS-formatted. Reformat the drive as exFAT to use for backup");
    // The row shows the mode the drive really has, so a refused choice falls back to notABackup
    // and does not linger as the requested one.
    EXPECT_EQ(vm.data(vm.index(0), DriveSettingsVM::BackupModeRole).toInt(), int(BackupDriveMode::notABackup));
    EXPECT_TRUE(vm.data(vm.index(0), DriveSettingsVM::RetiredCaptionRole).toString().isEmpty());
}

TEST_F(SettingsTest, DropzoneRowsShowWhatIsMissing) {
    DZInfo info = DZInfo::make(false, "Skydive Somewhere");
    // The account name, URL and email are emptied on purpose. The first two then read
    // "-Fetching-", while a missing email reads "-not set-".
    info.accountName = std::nullopt;
    info.url = std::nullopt;
    info.contactEmail = std::nullopt;
    info.phoneNumber = "+44 1234";
    info.allowsUnpaidUploads = true;
    // Put in place before the model is made, so the model never sees the dummy's earlier record.
    dz->setInfo(info);
    DropzoneSettingsVM vm;
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& r : vm.rows())
        rows.emplace_back(r.toMap()["title"].toString(), r.toMap()["value"].toString());
    const std::vector<std::pair<QString, QString>> expected = {
        {"Dropzone", "Skydive Somewhere"}, {"Account", "-Fetching-"}, {"Allows unpaid uploads", "Yes"},
        {"Store enabled", "Yes"},          {"URL", "-Fetching-"},     {"Email", "-not set-"},
        {"Phone", "+44 1234"}};
    // The order of the rows is part of the check, as the lists are compared whole.
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(vm.logoUrl().isEmpty());
    EXPECT_FALSE(vm.waitingForInfo());
    const auto clips = vm.clips();
    // Guards the access to clips[1] below.
    ASSERT_EQ(clips.size(), 3);
    EXPECT_EQ(clips[1].toMap()["text"].toString(), "No Portrait Intro Video");
    // No reload function was passed to the constructor, so there is nothing to run.
    EXPECT_FALSE(vm.canReload());
}

TEST_F(SettingsTest, ReloadCoversTheTabUntilTheFetchEndsAndAFailureIsOnlyLogged) {
    bool fail = false;
    int calls = 0;
    // The lambda refers to vm while vm is still being constructed. That works because its body
    // first runs in reloadTask, when the object is complete.
    DropzoneSettingsVM vm([&]() -> QCoro::Task<void> {
        ++calls;
        // Checked from inside the fetch, the only moment at which the loading state can be seen;
        // after the task it is already over.
        EXPECT_TRUE(vm.loading());
        EXPECT_EQ(vm.clips()[0].toMap()["text"].toString(), "Loading");
        if (fail)
            throw std::runtime_error("offline");
        // This makes the lambda a coroutine, so the exception above is carried by the task instead
        // of leaving the call directly.
        co_return;
    });
    test::run(vm.reloadTask());
    EXPECT_FALSE(vm.loading());
    fail = true;
    test::run(vm.reloadTask());
    // The loading state must end after a throwing fetch too, or the tab would stay covered.
    EXPECT_FALSE(vm.loading());
    // Two calls prove that the checks inside the lambda ran both times and that a finished reload
    // does not block the next.
    EXPECT_EQ(calls, 2);
}

TEST_F(SettingsTest, SignOutRemovesTheKey) {
    auto tokens = std::make_shared<DummyTokenProvider>(DummyTokenProvider::placeholderToken);
    Dependencies::Override<TokenProviderKey> tokenOverride(tokens);
    DropzoneSettingsVM vm;
    vm.signOut(); // on the main queue, as the live provider does
    // The removal is queued, so the token may still be there when signOut returns. The test runs
    // the event loop until it is gone.
    EXPECT_TRUE(test::spinUntil([&] { return !tokens->token().has_value(); }));
}

} // namespace
} // namespace vlm
