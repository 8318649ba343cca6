// The update notice against a stand-in update feed on loopback: a newer, the same and an older version, feeds
// that cannot be used, a feed that cannot be reached, redirects, the empty setting, the hourly check on the test
// clock, what the box's button does, what a check the staff ask for answers and when the menu item is enabled.
#include "Velmora/Features/Info/UpdateInfo.h"

#include "TYHelpers/Dependencies.h"
#include "VLMHelpers/Defaults.h"
#include "VLMHelpers/UserDefaults.h"
#include "Velmora/Features/Info/CheckForUpdatesViewModel.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebService/WebService.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::WebReply;

// The captured lines, one a line, to search and to show when a check fails.
std::string logText(const test::LogCapture& log) {
    std::string all;
    for (const auto& line : log.texts())
        all += line + "\n";
    return all;
}

// "0.0.0..." of `count` parts.
std::string dottedParts(std::size_t count) {
    std::string version = "0";
    for (std::size_t i = 1; i < count; ++i)
        version += ".0";
    return version;
}

// The longest captured line: what a feed puts in the log stays short.
std::size_t longestLine(const test::LogCapture& log) {
    std::size_t longest = 0;
    for (const auto& line : log.texts())
        longest = std::max(longest, line.size());
    return longest;
}

class UpdateInfoTest : public ::testing::Test {
protected:
    UpdateInfoTest() { web.start(); }

    std::shared_ptr<UserDefaults> suite = UserDefaults::makeTemporary();
    Dependencies::Override<UserDefaultsKey> suiteOverride{suite};
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    test::WebService web;
    UpdateInfo info;
    std::vector<QUrl> opened;
    // What the user-initiated checks answered, in order.
    std::vector<AlertMessage> answers;

    UpdateFeedUpdater::Options options(std::string version = "1.4.0") {
        return {std::move(version), [this](const QUrl& page) { opened.push_back(page); },
                [this](AlertMessage answer) { answers.push_back(std::move(answer)); }};
    }
    std::unique_ptr<UpdateFeedUpdater> updater(std::string version = "1.4.0") {
        return std::make_unique<UpdateFeedUpdater>(&info, options(std::move(version)));
    }
    // The user-initiated check, awaited until it answers.
    void askAndAwait(UpdateFeedUpdater& checker) {
        const auto before = answers.size();
        checker.checkForUpdates();
        ASSERT_TRUE(test::spinUntil([&] { return answers.size() > before; }));
    }
    void serveFeed(WebReply reply) {
        web.script("GET", "/feed.json", {std::move(reply)});
        Defaults::updateFeedUrl.write(web.baseUrl() + "/feed.json");
    }
    static WebReply feed(const std::string& version, const std::string& page = "https://example.com/velmora") {
        return WebReply::json(200, {{"version", version}, {"url", page}});
    }
};

TEST_F(UpdateInfoTest, OnlyANewerVersionShowsTheBox) {
    struct Case {
        const char* offered;
        bool shown;
    };
    for (const auto& c : {Case{"1.4.1", true}, Case{"1.10", true}, Case{"2", true}, Case{"1.4.0", false},
                          Case{"1.4", false}, Case{"1.3.9", false}, Case{"0.9.12", false}}) {
        SCOPED_TRACE(c.offered);
        UpdateInfo fresh;
        serveFeed(feed(c.offered));
        UpdateFeedUpdater checker(&fresh, {"1.4.0", [this](const QUrl& page) { opened.push_back(page); }});
        test::run(checker.checkForUpdateInformation());
        EXPECT_EQ(checker.checksRun(), 1u);
        EXPECT_EQ(fresh.updateAvailable(), c.shown);
        EXPECT_EQ(fresh.updater() == &checker, c.shown);
        EXPECT_EQ(checker.found().has_value(), c.shown);
    }
}

TEST_F(UpdateInfoTest, AFeedThatCannotBeUsedIsALogLineAndNoBox) {
    struct Case {
        const char* what;
        WebReply reply;
        const char* logged;
    };
    const std::vector<Case> cases{
        {"not JSON", WebReply::text(200, "<html>maintenance</html>"), "not a JSON object"},
        {"no version", WebReply::json(200, {{"url", "https://example.com"}}), "no \"version\""},
        {"version not a number", feed("1.5-beta"), "not a dotted number"},
        {"page not https", feed("9.0", "http://example.com/velmora"), "page is not https"},
        {"page a file", feed("9.0", "file:///etc/passwd"), "page is not https"},
        {"page with a user and password", feed("9.0", "https://staff:secret@example.com/velmora"),
         "page carries a user name or password"},
        {"version of 200,001 parts", feed(dottedParts(200001)),
         "version is longer than 64 characters"},
        {"server error", WebReply::text(503, "busy"), "answered 503"},
        {"not found", WebReply::empty(404), "answered 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        serveFeed(c.reply);
        auto checker = updater();
        test::run(checker->checkForUpdateInformation());
        EXPECT_FALSE(info.updateAvailable());
        EXPECT_FALSE(checker->found());
        EXPECT_TRUE(logText(log).find("Update check of " + web.baseUrl() + "/feed.json failed: ") != std::string::npos)
            << logText(log).substr(0, 2000);
        EXPECT_TRUE(logText(log).find(c.logged) != std::string::npos) << logText(log).substr(0, 2000);
        EXPECT_LE(longestLine(log), 300u);
    }
}

TEST_F(UpdateInfoTest, NoNetworkIsALogLineAndNoBox) {
    test::WebService gone;
    gone.start();
    const auto address = gone.baseUrl() + "/feed.json";
    gone.stop();
    Defaults::updateFeedUrl.write(address);
    test::LogCapture log;
    auto checker = updater();
    test::run(checker->checkForUpdateInformation());
    EXPECT_EQ(checker->checksRun(), 1u);
    EXPECT_FALSE(info.updateAvailable());
    EXPECT_TRUE(logText(log).find("Update check of " + address + " failed: ") != std::string::npos) << logText(log);
}

TEST_F(UpdateInfoTest, AnEmptySettingChecksNothingAndAPlainHttpFeedElsewhereIsRefused) {
    auto checker = updater();
    test::run(checker->checkForUpdateInformation());
    EXPECT_EQ(checker->checksRun(), 0u);

    test::LogCapture log;
    Defaults::updateFeedUrl.write("http://updates.example.com/feed.json");
    test::run(checker->checkForUpdateInformation());
    EXPECT_EQ(checker->checksRun(), 1u);
    EXPECT_EQ(log.count("Update check of http://updates.example.com/feed.json failed: the address is not https"), 1u)
        << logText(log);
    EXPECT_FALSE(info.updateAvailable());
}

TEST_F(UpdateInfoTest, EveryRedirectIsHeldToTheFeedsRule) {
    // Another host by its address: 127.0.0.2 is this machine too, but not an address plain http may use.
    test::WebService elsewhere;
    elsewhere.start("127.0.0.2");
    elsewhere.script("GET", "/feed.json", {feed("9.0")});
    web.script("GET", "/moved.json", {feed("9.0")});
    const auto port = std::to_string(web.port());
    struct Case {
        const char* what;
        std::string location;
        bool followed;
    };
    const std::vector<Case> cases{
        {"plain http to another host", elsewhere.baseUrl() + "/feed.json", false},
        {"a user and password", "http://staff:secret@127.0.0.1:" + port + "/moved.json", false},
        {"the same loopback host", "/moved.json", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateInfo fresh;
        test::LogCapture log;
        serveFeed(WebReply::redirect(302, c.location));
        const auto movedBefore = web.count("GET", "/moved.json");
        UpdateFeedUpdater checker(&fresh, {"1.4.0", [this](const QUrl& page) { opened.push_back(page); }});
        test::run(checker.checkForUpdateInformation());
        EXPECT_EQ(fresh.updateAvailable(), c.followed) << logText(log);
        EXPECT_EQ(elsewhere.count("GET", "/feed.json"), 0u);
        if (!c.followed) {
            EXPECT_EQ(web.count("GET", "/moved.json"), movedBefore);
            EXPECT_EQ(log.count("Update check of " + web.baseUrl() +
                                "/feed.json failed: the feed redirects to an address it may not use"),
                      1u)
                << logText(log);
        }
        EXPECT_EQ(logText(log).find("secret"), std::string::npos) << logText(log);
    }
}

TEST_F(UpdateInfoTest, AnAddressWithAUserAndPasswordIsRefusedUnread) {
    serveFeed(feed("9.0"));
    const auto address = "http://staff:secret@127.0.0.1:" + std::to_string(web.port()) + "/feed.json";
    Defaults::updateFeedUrl.write(address);
    test::LogCapture log;
    auto checker = updater();
    test::run(checker->checkForUpdateInformation());
    EXPECT_EQ(web.count("GET", "/feed.json"), 0u);
    EXPECT_FALSE(info.updateAvailable());
    EXPECT_EQ(log.count("Update check of " + web.baseUrl() + "/feed.json failed: the address carries a user name or password"), 1u)
        << logText(log);
}

TEST_F(UpdateInfoTest, ChecksAtStartAndEveryHourOnTheClock) {
    serveFeed(feed("1.4.0"));
    auto checker = updater();
    checker->startAutomaticChecks();
    ASSERT_TRUE(test::spinUntil([&] { return web.count("GET", "/feed.json") == 1 && checker->checksRun() == 1; }));
    EXPECT_FALSE(info.updateAvailable());

    // A release appears; nothing is read again before the hour is up.
    serveFeed(feed("1.5.0", "https://example.com/velmora/1.5.0"));
    clock->advance(std::chrono::seconds(3599));
    test::runPostedWork();
    EXPECT_EQ(web.count("GET", "/feed.json"), 1u);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::spinUntil([&] { return info.updateAvailable(); }));
    EXPECT_EQ(web.count("GET", "/feed.json"), 2u);

    // The box stays once shown, even when a later feed offers nothing newer.
    serveFeed(feed("1.4.0"));
    clock->advance(std::chrono::seconds(3600));
    ASSERT_TRUE(test::spinUntil([&] { return checker->checksRun() == 3; }));
    EXPECT_TRUE(info.updateAvailable());
}

TEST_F(UpdateInfoTest, TheBoxNamesTheVersionAndItsButtonAsksThenOffersThePage) {
    info.checkForUpdates(); // no updater yet: nothing
    EXPECT_TRUE(answers.empty());

    serveFeed(feed("1.5.0", "https://example.com/velmora/1.5.0"));
    auto first = updater();
    QSignalSpy named(&info, &UpdateInfo::offeredVersionChanged);
    test::run(first->checkForUpdateInformation());
    ASSERT_TRUE(info.updateAvailable());
    EXPECT_EQ(info.offeredVersion(), "1.5.0");
    EXPECT_EQ(named.count(), 1);
    EXPECT_TRUE(answers.empty()) << "a background check answers nobody";

    // The button: the feed read again, the answer offers the page, which opens only when asked.
    info.checkForUpdates();
    ASSERT_TRUE(test::spinUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(web.count("GET", "/feed.json"), 2u);
    EXPECT_TRUE(opened.empty());
    AlertSlot slot;
    slot.set(answers[0]);
    slot.performAction();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://example.com/velmora/1.5.0"));

    // A second updater's report replaces the first and the version named.
    serveFeed(feed("1.6.0", "https://example.com/velmora/1.6.0"));
    auto second = updater();
    test::run(second->checkForUpdateInformation());
    EXPECT_EQ(info.updater(), second.get());
    EXPECT_EQ(info.offeredVersion(), "1.6.0");
    EXPECT_EQ(named.count(), 2);

    // The stored updater gone: the button does nothing.
    const auto reads = web.count("GET", "/feed.json");
    second.reset();
    info.checkForUpdates();
    test::runPostedWork();
    EXPECT_EQ(web.count("GET", "/feed.json"), reads);
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(UpdateInfoTest, ACheckTheStaffAskForSaysWhatItFound) {
    struct Case {
        const char* what;
        std::optional<WebReply> reply; // none: no feed address set
        const char* title;
        std::string message;
        bool boxShown;
        const char* actionButton;
    };
    const std::vector<Case> cases{
        {"newer", feed("1.5.0", "https://example.com/velmora/1.5.0"), "Update Available",
         "Velmora 1.5.0 is available. This is 1.4.0.", true, "Open Download Page"},
        {"the same", feed("1.4.0"), "You're Up to Date",
         "This is Velmora 1.4.0; the update feed offers 1.4.0, nothing newer.", false, ""},
        {"older", feed("1.3.9"), "You're Up to Date",
         "This is Velmora 1.4.0; the update feed offers 1.3.9, nothing newer.", false, ""},
        {"server error", WebReply::text(503, "busy"), "Update Check Failed",
         "The update feed could not be read: the server answered 503.", false, ""},
        {"not JSON", WebReply::text(200, "<html>"), "Update Check Failed",
         "The update feed could not be read: the feed is not a JSON object.", false, ""},
        {"no address", std::nullopt, "Update Check Failed", "No update feed is set.", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateInfo fresh;
        if (c.reply)
            serveFeed(*c.reply);
        else
            Defaults::updateFeedUrl.reset();
        answers.clear();
        UpdateFeedUpdater checker(&fresh, options());
        askAndAwait(checker);
        ASSERT_EQ(answers.size(), 1u);
        AlertSlot slot;
        slot.set(answers[0]);
        EXPECT_EQ(slot.title(), c.title);
        EXPECT_EQ(slot.message().toStdString(), c.message);
        EXPECT_EQ(slot.actionButton(), c.actionButton);
        EXPECT_EQ(fresh.updateAvailable(), c.boxShown);
        EXPECT_EQ(fresh.offeredVersion(), c.boxShown ? "1.5.0" : "");
    }
}

// Why a check failed ends with one full stop, also where the platform's sentence brings its own.
TEST_F(UpdateInfoTest, AFailedCheckSaysWhyInOneSentence) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const auto closed = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/feed.json";
    probe.close();
    struct Case {
        const char* what;
        std::optional<WebReply> reply; // none: the address above, where nothing listens
        std::string message;
    };
    const std::vector<Case> cases{
        {"nothing listens", std::nullopt,
         "The update feed could not be read: The request failed due to a network error: Could not connect to the "
         "server."},
        {"server error", WebReply::text(503, "busy"), "The update feed could not be read: the server answered 503."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reply)
            serveFeed(*c.reply);
        else
            Defaults::updateFeedUrl.write(closed);
        answers.clear();
        UpdateFeedUpdater checker(&info, options());
        askAndAwait(checker);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].title, "Update Check Failed");
        EXPECT_EQ(answers[0].message.toStdString(), c.message);
    }
}

// The box offers a version only while the feed offers it: a check that finds nothing newer (the version was
// withdrawn, or this build is it) takes the offer back; a check that fails proves nothing and leaves it.
TEST_F(UpdateInfoTest, AFeedThatOffersNothingNewerTakesTheOfferBack) {
    QSignalSpy shown(&info, &UpdateInfo::updateAvailableChanged);
    QSignalSpy named(&info, &UpdateInfo::offeredVersionChanged);
    auto checker = updater();
    serveFeed(feed("1.5.0"));
    test::run(checker->checkForUpdateInformation());
    ASSERT_TRUE(info.updateAvailable());
    ASSERT_EQ(info.offeredVersion(), "1.5.0");

    serveFeed(WebReply::text(503, "busy"));
    askAndAwait(*checker);
    EXPECT_EQ(answers.back().title, "Update Check Failed");
    EXPECT_TRUE(info.updateAvailable()) << "a failed check leaves the offer";
    EXPECT_EQ(info.offeredVersion(), "1.5.0");

    serveFeed(feed("1.4.0"));
    askAndAwait(*checker);
    EXPECT_EQ(answers.back().title, "You're Up to Date");
    EXPECT_FALSE(info.updateAvailable()) << "the box goes";
    EXPECT_EQ(info.offeredVersion(), "");
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(named.count(), 2);

    // Offered again later: the box comes back with that version.
    serveFeed(feed("1.6.0"));
    test::run(checker->checkForUpdateInformation());
    EXPECT_TRUE(info.updateAvailable());
    EXPECT_EQ(info.offeredVersion(), "1.6.0");
}

TEST_F(UpdateInfoTest, TheMenuItemCanStartACheckWhileAnAddressIsSetAndNoneRuns) {
    auto checker = updater();
    CheckForUpdatesViewModel item(checker.get());
    QSignalSpy changes(&item, &CheckForUpdatesViewModel::canCheckForUpdatesChanged);
    EXPECT_FALSE(item.canCheckForUpdates()) << "no address";
    item.checkForUpdates();
    EXPECT_TRUE(answers.empty()) << "a disabled item starts nothing";

    // The address set: at once, and taken by a model made later too.
    web.script("GET", "/feed.json", {WebReply::held(feed("1.5.0"))});
    Defaults::updateFeedUrl.write(web.baseUrl() + "/feed.json");
    EXPECT_TRUE(item.canCheckForUpdates());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(CheckForUpdatesViewModel(checker.get()).canCheckForUpdates());

    // A background check running: no second one; a click on the box's button is answered by the running one.
    auto background = checker->checkForUpdateInformation();
    ASSERT_TRUE(test::spinUntil([&] { return web.count("GET", "/feed.json") == 1; }));
    EXPECT_FALSE(item.canCheckForUpdates());
    EXPECT_EQ(changes.count(), 2);
    checker->checkForUpdates();
    web.release();
    ASSERT_TRUE(test::spinUntil([&] { return answers.size() == 1; }));
    EXPECT_TRUE(item.canCheckForUpdates());
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(web.count("GET", "/feed.json"), 1u);
    EXPECT_EQ(answers[0].title, "Update Available");

    // The item's own check, then the address cleared.
    web.script("GET", "/feed.json", {feed("1.4.0")});
    item.checkForUpdates();
    ASSERT_TRUE(test::spinUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1].title, "You're Up to Date");
    EXPECT_EQ(changes.count(), 5);
    Defaults::updateFeedUrl.write("");
    EXPECT_FALSE(item.canCheckForUpdates());
    EXPECT_EQ(changes.count(), 6);
}

TEST(UpdateFeedVersions, CompareAsDottedNumbers) {
    EXPECT_EQ(updateFeed::compareVersions("1.10", "1.9"), 1);
    EXPECT_EQ(updateFeed::compareVersions("1.2", "1.2.0"), 0);
    EXPECT_EQ(updateFeed::compareVersions("0.9", "1"), -1);
    EXPECT_FALSE(updateFeed::compareVersions("1..2", "1"));
    EXPECT_FALSE(updateFeed::compareVersions("", "1"));
    EXPECT_FALSE(updateFeed::compareVersions("v1.2", "1"));
    EXPECT_FALSE(updateFeed::compareVersions("1.2 ", "1"));
    EXPECT_FALSE(updateFeed::compareVersions("99999999999", "1"));
}

} // namespace
} // namespace vlm
