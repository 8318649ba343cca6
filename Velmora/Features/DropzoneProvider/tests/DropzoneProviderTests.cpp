#include "Velmora/Features/DropzoneProvider/DropzoneVM.h"
#include "Velmora/Features/DropzoneProvider/IdentityAssetDownloader.h"
#include "Velmora/Features/Settings/DropzoneSettingsVM.h"

#include "DZInfo/DZInfoManager.h"
#include "TYHelpers/Bundle.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/Dropzone.h"
#include "VLMAPI/tests/StandInFixture.h"
#include "Velmora/Models/Clip/DownloadClipCache.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;

namespace {

// Keeps the record in memory and can refuse it, as a full disk would.
class RefusingProvider final : public DZInfoProvider {
public:
    DZInfo info() const override { return m_info; }
    // A refusal returns before the assignment, so info() goes on giving the last accepted record
    // with its old asset paths.
    bool setInfo(const DZInfo& info) override {
        if (refuse)
            return false;
        m_info = info;
        return true;
    }
    // Public so that a test can flip it between two updates: the first record is let in, the next
    // one refused.
    bool refuse = false;

private:
    // With the placeholder in place the Settings tab reports waitingForInfo(), which the tab tests
    // use as their starting state.
    DZInfo m_info = DZInfo::placeholder();
};

// The constructor scripts the branding addresses before a test body runs; publish() then chooses
// which of them the record names.
class BrandingTest : public StandInTest {
protected:
    BrandingTest() {
        MediaFixtureSpec spec;
        // The duration checks further down expect this one second, within 0.05.
        spec.durationSeconds = 1.0;
        spec.width = 160;
        spec.height = 90;
        writeMediaFixture(dir / "clip.mp4", spec);
        clipBytes = readText(dir / "clip.mp4");
        // Both intros and the outro share the same bytes, so tests tell them apart by folder and
        // by request count, not by content.
        serve("/brand/intro-1.mp4", clipBytes);
        serve("/brand/intro-2.mp4", clipBytes);
        serve("/brand/outro.mp4", clipBytes);
        serve("/brand/logo.png", "PNG-logo");
        // The two adverts differ in content, so a test can tell which one was left after an
        // update.
        serve("/brand/advert-1.png", "advert one");
        serve("/brand/advert-2.png", "advert two");
        // A 200 without a body succeeds as a request but must still fail the update, unlike the
        // 404 below, which fails by its status.
        server.script("GET", "/brand/empty.mp4", {WebReply::empty(200)});
        server.script("GET", "/brand/missing.mp4", {WebReply::text(404, "<html>Not Found</html>", "text/html")});
    }

    void serve(const std::string& path, const std::string& bytes) {
        server.script("GET", path, {WebReply::text(200, bytes, "application/octet-stream")});
    }
    std::string url(const std::string& path) const { return server.baseUrl() + path; }

    // The stand-in's dropzone record naming these branding addresses.
    void publish(std::optional<std::string> intro, std::vector<std::string> adverts = {}) {
        auto record = dropzoneJson();
        // Without an intro, whatever dropzoneJson() holds under this key stays as it is.
        if (intro)
            record["intro_clip_url"] = url(*intro);
        record["outro_clip_url"] = url("/brand/outro.mp4");
        record["logo_url"] = url("/brand/logo.png");
        auto list = nlohmann::json::array();
        for (const auto& a : adverts)
            list.push_back(url(a));
        // Set even when empty, so publishing without adverts replaces the list instead of leaving
        // an earlier one.
        record["tv_advert_urls"] = list;
        // Publishing again is how a test changes the record on the server between two reloads.
        installDropzoneRoute(server, record);
    }

    std::unique_ptr<DropzoneVM> makeModel(AssetDownloadPolicy policy) {
        // The `true` asks for the video clips as well as the images;
        // WithoutVideoOnlyTheImagesAreFetched passes false.
        return std::make_unique<DropzoneVM>(DropzoneLoader::make(),
                                            std::make_unique<IdentityAssetDownloader>(true, policy));
    }
    static AssetDownloadPolicy loopback() {
        AssetDownloadPolicy p;
        p.allowLoopbackHttp = true;
        return p;
    }

    // A forced download of the record and the update its notification starts; true when the update failed
    // (it left "Error downloading intro clip: " behind).
    bool reloadAndUpdate(DropzoneVM& model) {
        // The spy has to exist before the download starts, or the first change of the flag could
        // go uncounted.
        QSignalSpy flag(&model, &DropzoneVM::downloadingAssetsChanged);
        // The log keeps growing over a test, so a failure shows as an increase and not as a count
        // above zero.
        const std::size_t errorsBefore = errorLines();
        run(model.dropzoneLoader().downloadInfo(true));
        // Two changes mean the flag went on and off again. Looking only at downloadingAssets()
        // could end the wait at once, because it is also false before the update has begun. EXPECT
        // is used since gtest's ASSERT macros need a function returning void.
        EXPECT_TRUE(spinUntil([&] { return flag.count() >= 2 && !model.downloadingAssets(); }));
        return errorLines() > errorsBefore;
    }
    std::size_t errorLines() const {
        std::size_t n = 0;
        // rfind with position 0 matches only at the start of the text, and the comparison adds 0
        // or 1.
        for (const auto& t : log.texts())
            n += t.rfind("Error downloading intro clip: ", 0) == 0;
        return n;
    }

    std::vector<std::string> identityFolders() const {
        std::vector<std::string> names;
        // directory_iterator throws when the folder does not exist, so this may be called only
        // after an update has stored something.
        for (const auto& e : fs::directory_iterator(dataFolder / "identity"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The declaration order matters: dataFolder is built from dir and the override from
    // dataFolder. Destruction runs backwards, so the override ends before the directory object
    // does.
    TempDir dir;
    fs::path dataFolder = dir / "data";
    Dependencies::Override<DataFolderKey> dataOverride{dataFolder};
    std::string clipBytes;
};

// Uses the real manager, so tests can check the written file at filePath() as well as info().
class BrandingWithManagerTest : public BrandingTest {
protected:
    BrandingWithManagerTest() { fs::create_directories(dataFolder); }
    std::shared_ptr<DZInfoManager> manager = std::make_shared<DZInfoManager>(std::string("com.example.branding"));
    Dependencies::Override<DZInfoProviderKey> providerOverride{manager};
};

TEST_F(BrandingWithManagerTest, AChangedAddressIsFetchedAgainAndTheOldFolderGoesOnceTheRecordIsKept) {
    // One model goes through two updates: the first fills three folders, the second changes the
    // intro and drops an advert while logo and outro stay.
    auto model = makeModel(loopback());
    publish("/brand/intro-1.mp4", {"/brand/advert-1.png", "/brand/advert-2.png"});
    ASSERT_FALSE(reloadAndUpdate(*model));
    const auto first = manager->info();
    // Stops the test here if the intro is absent, since at() below would throw.
    ASSERT_TRUE(first.identityAssets.contains(IdentityAsset::intro));
    const fs::path oldIntro = first.identityAssets.at(IdentityAsset::intro).path;
    // The stored name comes from the asset, not from the address, which ends in intro-1.mp4.
    EXPECT_EQ(oldIntro.filename(), "intro.mp4");
    EXPECT_EQ(readText(oldIntro), clipBytes);
    EXPECT_NEAR(first.identityAssets.at(IdentityAsset::intro).duration, 1.0, 0.05);
    EXPECT_EQ(readText(first.identityAssets.at(IdentityAsset::logo).path), "PNG-logo");
    EXPECT_NEAR(first.customLandscapeOutroLength.value_or(0), 1.0, 0.05);
    EXPECT_EQ(first.tvAdverts.size(), 2u);
    EXPECT_EQ(identityFolders().size(), 3u); // intro, outro, logo
    const std::string written = readText(manager->filePath());
    EXPECT_NE(written.find(oldIntro.string()), std::string::npos);

    publish("/brand/intro-2.mp4", {"/brand/advert-2.png"});
    ASSERT_FALSE(reloadAndUpdate(*model));
    const auto second = manager->info();
    const fs::path newIntro = second.identityAssets.at(IdentityAsset::intro).path;
    // The new clip gets a folder of its own, so it can lie beside the old one until the new record
    // is kept.
    EXPECT_NE(newIntro.parent_path(), oldIntro.parent_path());
    EXPECT_EQ(readText(newIntro), clipBytes);
    EXPECT_FALSE(fs::exists(oldIntro.parent_path()));
    // Still three: new intro, outro and logo. Four would mean that the old intro's folder was left
    // behind.
    EXPECT_EQ(identityFolders().size(), 3u);
    EXPECT_NE(readText(manager->filePath()).find(newIntro.string()), std::string::npos);
    // Unchanged addresses are not fetched again; the advert that left is deleted.
    EXPECT_EQ(server.count("GET", "/brand/logo.png"), 1u);
    EXPECT_EQ(server.count("GET", "/brand/outro.mp4"), 1u);
    // Guards the index below against an empty list.
    ASSERT_EQ(second.tvAdverts.size(), 1u);
    EXPECT_EQ(readText(second.tvAdverts[0]), "advert two");
    // Two adverts were stored by the first update; advert-1 left the record, so one file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dataFolder / "posters2"), fs::directory_iterator()), 1);
    EXPECT_FALSE(model->downloadingAssets());
}

TEST_F(BrandingWithManagerTest, AnEmptyBodyAnErrorPageOrAPlainHttpAddressFailTheUpdateAndKeepTheOldAssets) {
    // `requests` is how often the failing intro may be asked for: once when the answer is bad, not
    // at all when the policy refuses the address.
    struct Case {
        const char* name;
        std::string intro;
        bool loopbackAllowed;
        std::size_t requests;
    };
    // The last case names an intro that would answer with a good clip, so only the policy can make
    // it fail.
    const std::vector<Case> cases{
        {"zero-byte body", "/brand/empty.mp4", true, 1},
        {"404 page", "/brand/missing.mp4", true, 1},
        {"http address", "/brand/intro-2.mp4", false, 0},
    };
    for (const auto& c : cases) {
        {
            // Each case starts from a good intro. The scope ends this model before the next one is
            // made, so one model at a time reacts to a downloaded record.
            auto good = makeModel(loopback());
            publish("/brand/intro-1.mp4");
            ASSERT_FALSE(reloadAndUpdate(*good)) << c.name;
        }
        const auto before = manager->info();
        const std::string fileBefore = readText(manager->filePath());
        // The request counts below are to cover the failing update alone.
        server.clearJournal();

        AssetDownloadPolicy policy;
        policy.allowLoopbackHttp = c.loopbackAllowed;
        auto model = makeModel(policy);
        publish(c.intro);
        // Cleared before the update so that errorLines() can be compared with exactly 1.
        log.clear();
        EXPECT_TRUE(reloadAndUpdate(*model)) << c.name;
        EXPECT_EQ(errorLines(), 1u) << c.name;
        // Compares the whole record, so one failed intro may not change the outro, logo or adverts
        // either.
        EXPECT_EQ(manager->info(), before) << c.name;
        EXPECT_EQ(readText(manager->filePath()), fileBefore) << c.name;
        EXPECT_EQ(readText(before.identityAssets.at(IdentityAsset::intro).path), clipBytes) << c.name;
        EXPECT_EQ(server.count("GET", c.intro), c.requests) << c.name;
        EXPECT_FALSE(model->downloadingAssets());
        // Nothing of the failed answer stands under the asset's name, in any folder.
        for (const auto& entry : fs::recursive_directory_iterator(dataFolder / "identity"))
            if (entry.is_regular_file()) {
                // "Not Found" is part of the scripted 404 body; the size check after it catches
                // what the zero-byte answer could leave.
                EXPECT_EQ(readText(entry.path()).find("Not Found"), std::string::npos) << c.name;
                EXPECT_GT(fs::file_size(entry.path()), 0u) << c.name;
            }
    }
    // The downloader's own error names the cause.
    IdentityAssetDownloader direct(true, loopback());
    publish("/brand/empty.mp4");
    auto loader = DropzoneLoader::make();
    run(loader->downloadInfo(true));
    try {
        // Called without a model, so the exception reaches the test instead of becoming a log
        // line.
        run(direct.updateInfo(*loader->dropzone()));
        ADD_FAILURE() << "the update did not fail";
    } catch (const IdentityAssetDownloader::Fail& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to download intro clip: zero byte resource");
    }

    // The address that failed is fetched at the next update once it answers properly.
    server.script("GET", "/brand/missing.mp4", {WebReply::text(200, clipBytes, "video/mp4")});
    auto model = makeModel(loopback());
    publish("/brand/missing.mp4");
    ASSERT_FALSE(reloadAndUpdate(*model));
    EXPECT_EQ(readText(manager->info().identityAssets.at(IdentityAsset::intro).path), clipBytes);
}

// The record in use must never name a removed file: the old folder goes only once the new record is kept.
TEST_F(BrandingTest, OldFoldersStayWhenTheNewRecordCannotBeKept) {
    auto provider = std::make_shared<RefusingProvider>();
    Dependencies::Override<DZInfoProviderKey> providerOverride{provider};
    auto model = makeModel(loopback());
    publish("/brand/intro-1.mp4");
    ASSERT_FALSE(reloadAndUpdate(*model));
    const fs::path oldIntro = provider->info().identityAssets.at(IdentityAsset::intro).path;

    provider->refuse = true;
    publish("/brand/intro-2.mp4");
    // The download succeeds and only the keeping is refused, which logs no intro error, so the
    // helper still returns false.
    ASSERT_FALSE(reloadAndUpdate(*model));
    EXPECT_EQ(provider->info().identityAssets.at(IdentityAsset::intro).path, oldIntro);
    EXPECT_TRUE(fs::exists(oldIntro));

    provider->refuse = false;
    // The provider still names intro-1 while the server publishes intro-2, so the update runs
    // again; this time the record is kept and the old folder may go.
    ASSERT_FALSE(reloadAndUpdate(*model));
    EXPECT_FALSE(fs::exists(oldIntro));
}

TEST_F(BrandingTest, WithoutVideoOnlyTheImagesAreFetched) {
    IdentityAssetDownloader downloader(false, loopback());
    publish("/brand/intro-1.mp4");
    auto loader = DropzoneLoader::make();
    run(loader->downloadInfo(true));
    const auto info = run(downloader.updateInfo(*loader->dropzone()));
    // The one entry is the logo, although the record names an intro and an outro too.
    EXPECT_EQ(info.identityAssets.size(), 1u);
    EXPECT_TRUE(info.identityAssets.contains(IdentityAsset::logo));
    EXPECT_EQ(server.count("GET", "/brand/intro-1.mp4"), 0u);
    // The length is measured on the outro clip, which was not fetched.
    EXPECT_FALSE(info.customLandscapeOutroLength);
}

TEST_F(BrandingTest, AReloadWhileSignedOutLogsOnceAndClearsItsFlag) {
    tokens->setToken(std::nullopt);
    auto model = makeModel(loopback());
    const auto before = Dependencies::get<DZInfoProviderKey>()->info();
    QSignalSpy flag(model.get(), &DropzoneVM::downloadingDropzoneChanged);
    model->reload();
    // Waits for the flag to go on and off, since reload() gives nothing to await.
    ASSERT_TRUE(spinUntil([&] { return flag.count() == 2 && !model->downloadingDropzone(); }));
    std::size_t lines = 0;
    for (const auto& t : log.texts())
        lines += t.rfind("Failed to download dropzone info: ", 0) == 0;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(Dependencies::get<DZInfoProviderKey>()->info(), before);
}

// Before any record: a failed download is said in the Settings tab, not waited on for ever, and Reload tries
// again.
TEST_F(BrandingTest, TheDropzoneTabSaysWhyTheRecordDidNotComeAndReloadTriesAgain) {
    auto provider = std::make_shared<RefusingProvider>();
    Dependencies::Override<DZInfoProviderKey> providerOverride{std::shared_ptr<DZInfoProvider>(provider)};
    publish("/brand/intro-1.mp4");
    tokens->setToken(std::nullopt);
    auto model = makeModel(loopback());
    // The lambdas hold model by reference; tab is declared later, so it is destroyed first.
    DropzoneSettingsVM tab([&model] { return model->reloadTask(); });
    tab.setFailureSource([&model] { return model->downloadFailure(); });
    EXPECT_TRUE(tab.waitingForInfo());
    // No attempt has been made yet, so the tab is waiting but has no failure to tell.
    EXPECT_EQ(tab.downloadFailure(), "");
    run(tab.reloadTask());
    EXPECT_TRUE(tab.waitingForInfo());
    EXPECT_TRUE(tab.downloadFailure().startsWith("Couldn't download the dropzone info: ")) << tab.downloadFailure().toStdString();

    tokens->setToken(std::string("1234"));
    run(tab.reloadTask());
    EXPECT_FALSE(model->downloadFailure());
    // reloadTask() covers the download; the record reaches the provider through the update that
    // follows, hence the wait.
    EXPECT_TRUE(spinUntil([&] { return !tab.waitingForInfo(); }));
    EXPECT_EQ(tab.downloadFailure(), "");
}

// Signed out at start, the tab says "No API token."; after a sign-in it says what the sign-in's own download
// met (the loader's, which discards its error), never the stale "No API token.".
TEST_F(BrandingTest, AfterSignInTheDropzoneTabSaysWhatTheSignInDownloadMet) {
    enum class Server { answers, refuses, unreachable };
    struct Row {
        const char* name;
        Server server;
        const char* failure; // the start of the tab's text; "" for none
    };
    const Row rows[] = {
        {"the record comes", Server::answers, ""},
        {"the server refuses", Server::refuses,
         "Couldn't download the dropzone info: Received a not OK status code: 403"},
        {"the server cannot be reached", Server::unreachable,
         "Couldn't download the dropzone info: The request failed due to a network error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh provider for each row puts the tab back to waiting, whatever the previous row
        // stored.
        auto provider = std::make_shared<RefusingProvider>();
        Dependencies::Override<DZInfoProviderKey> providerOverride{std::shared_ptr<DZInfoProvider>(provider)};
        if (row.server == Server::refuses)
            server.script("GET", apiPath("dropzone"), {WebReply::text(403, "not for you")});
        else
            publish("/brand/intro-1.mp4");
        // The previous row ended signed in, so each row has to sign out again.
        tokens->setToken(std::nullopt);
        auto model = makeModel(loopback());
        DropzoneSettingsVM tab([&model] { return model->reloadTask(); });
        tab.setFailureSource([&model] { return model->downloadFailure(); });
        // The sign-in's download does not pass through the tab's own reload, so the tab must be
        // told when the model's failure changes.
        QObject::connect(model.get(), &DropzoneVM::downloadFailureChanged, &tab,
                         &DropzoneSettingsVM::refresh);
        run(tab.reloadTask());
        EXPECT_EQ(tab.downloadFailure(), "Couldn't download the dropzone info: No API token.");

        // Stopped only after the signed-out text has been checked, so the network error can come
        // only from the sign-in's download.
        if (row.server == Server::unreachable)
            server.stop();
        tokens->setToken(std::string("1234"));
        const auto downloads = server.count("GET", apiPath("dropzone"));
        postNotification(AccountVM::apiKeyDidChange);
        // Checked without spinning: the stale text has to be gone as soon as the notification has
        // been posted.
        EXPECT_FALSE(tab.downloadFailure().contains("No API token"))
            << "the sign-in's download is on its way";
        if (row.server == Server::answers) {
            EXPECT_TRUE(spinUntil([&] { return !tab.waitingForInfo(); }));
            EXPECT_EQ(server.count("GET", apiPath("dropzone")), downloads + 1)
                << "one download after the sign-in";
        }
        const QString expected = QString::fromLatin1(row.failure);
        EXPECT_TRUE(spinUntil([&] {
            // Every string starts with an empty one, so the row without a failure needs its own
            // check.
            return expected.isEmpty() ? tab.downloadFailure().isEmpty() : tab.downloadFailure().startsWith(expected);
        })) << tab.downloadFailure().toStdString();
        // Started again so that whatever runs after this row finds a server.
        if (row.server == Server::unreachable)
            server.start();
    }
}

// The Settings tab's Reload shows loading until the record has been fetched again, not only until it was asked for.
TEST_F(BrandingWithManagerTest, TheSettingsTabsReloadLastsUntilTheRecordIsFetched) {
    auto model = makeModel(loopback());
    publish("/brand/intro-1.mp4");
    DropzoneSettingsVM tab([&model] { return model->reloadTask(); });
    ASSERT_TRUE(tab.canReload());
    QSignalSpy loading(&tab, &DropzoneSettingsVM::loadingChanged);
    const auto before = server.count("GET", apiPath("dropzone"));
    run(tab.reloadTask());
    // There is no spinning after run(), so the request must already have been made when the task
    // ends.
    EXPECT_EQ(server.count("GET", apiPath("dropzone")), before + 1);
    // One change to loading and one back.
    EXPECT_EQ(loading.count(), 2);
    EXPECT_FALSE(tab.loading());
    EXPECT_FALSE(model->downloadingDropzone());
}

// The render side's clip cache takes the intro and outro the downloader fetched.
TEST_F(BrandingWithManagerTest, TheClipCacheServesTheDownloadedIntro) {
    auto model = makeModel(loopback());
    publish("/brand/intro-1.mp4");
    ASSERT_FALSE(reloadAndUpdate(*model));
    // The function passed in does nothing, so it cannot supply the clip itself.
    auto cache = DownloadClipCache::make([](fs::path, fs::path) -> QCoro::Task<void> { co_return; });
    auto clip = run(cache->loadClipIfItExists(IdentityAsset::intro));
    ASSERT_TRUE(clip);
    // Equal paths show that the cache hands out the downloaded file in place and not a copy.
    EXPECT_EQ(clip->path(), manager->info().identityAssets.at(IdentityAsset::intro).path);
}

} // namespace
