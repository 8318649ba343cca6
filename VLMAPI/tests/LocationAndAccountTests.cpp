/*
 * Checks how addresses, data folders, the login key and several small records are put together,
 * with no server involved. Addresses and records are compared in their full written form, while
 * folder and key files live below temporary directories. The account tests share one key file, one
 * settings suite and a count of key-change posts, so a key can be followed from one place to the
 * other and into a second AccountVM. Sign-out takes effect only when the event loop runs, so those
 * tests spin before they check it.
 */
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/APIError.h"
#include "VLMAPI/DataFolders.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/Lesson.h"
#include "VLMAPI/MusicVariant.h"
#include "VLMAPI/Platform.h"

#include "TYHelpers/Dependencies.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMHelpers/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <system_error>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace vlm;

namespace {

Bundle bundleWith(nlohmann::json info) { return Bundle(std::move(info), std::nullopt); }

TEST(ServerLocation, ApiHostFollowsTheBuild) {
    auto bundle = bundleWith({{"ServerURL", "https://velmora.example:8443/"}});
    PListServerLocationProvider release(bundle, false);
    PListServerLocationProvider debug(bundle, true);
    // With the debug flag off, "api." goes in front of the host for API addresses, and the port
    // stays. Login and settings pages keep the plain host in the same build.
    EXPECT_EQ(Endpoints(release).bookings().toString(), "https://api.velmora.example:8443/api/f1/bookings");
    EXPECT_EQ(Endpoints(debug).bookings().toString(), "https://velmora.example:8443/api/f1/bookings");
    EXPECT_EQ(Endpoints(release).loginTokens().toString(), "https://velmora.example:8443/login_tokens");
    EXPECT_EQ(Endpoints(release).dropzoneManagement().toString(), "https://velmora.example:8443/dropzone/settings");
}

TEST(Endpoints, AddressTable) {
    // The two ports show which base an address was built from: 3000 for web pages, 3001 for the
    // API.
    TestingServerLocationProvider location(QUrl("http://127.0.0.1:3000"), QUrl("http://127.0.0.1:3001"));
    Endpoints e(location);
    auto uuid = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    struct Case {
        const char* name;
        QUrl url;
        const char* expected;
    };
    // An id passed as text is encoded as one path segment, so its own slashes and question marks
    // cannot alter the address: "a/b c" becomes a%2Fb%20c, and "../admin?x" stays a single piece
    // under /j/.
    std::vector<Case> cases{
        {"camera infos", e.cameraInfos(uuid), "http://127.0.0.1:3001/api/f1/jumps/0F8FAD5B-D9CB-469F-A165-70867728950E/camera_infos"},
        {"booking", e.manipulateBooking(uuid), "http://127.0.0.1:3001/api/f1/bookings/0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {"negative photo", e.manipulatePhoto(-42), "http://127.0.0.1:3001/api/f1/photos/-42"},
        {"video edit", e.manipulateVideoEdit(7), "http://127.0.0.1:3001/api/f1/video_edits/7"},
        {"complete upload", e.completeMultipartUpload("abc.DEF_1-2"), "http://127.0.0.1:3001/api/f1/multipart_uploads/abc.DEF_1-2/complete"},
        {"upload id with slash", e.deleteMultipartUpload("a/b c"), "http://127.0.0.1:3001/api/f1/multipart_uploads/a%2Fb%20c"},
        {"list qr", e.listDeviceRegistrations("qr"), "http://127.0.0.1:3001/api/f1/device_registrations?kind=qr"},
        {"device", e.manipulateDeviceRegistration(uuid), "http://127.0.0.1:3001/api/f1/device_registrations/0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {"view jump", e.viewJump("x7Yz"), "http://127.0.0.1:3000/j/x7Yz"},
        {"view jump encoded", e.viewJump("../admin?x"), "http://127.0.0.1:3000/j/..%2Fadmin%3Fx"},
        {"music", e.musicTracks(), "http://127.0.0.1:3001/api/f1/music_tracks"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // FullyEncoded matters here, because the default text form would show %20 as a space
        // again.
        EXPECT_EQ(c.url.toString(QUrl::FullyEncoded).toStdString(), c.expected);
    }
    // Encoding cannot help with these. Dots are left as they are and would be resolved as path
    // steps, and an empty id would leave an empty segment, so the call throws instead.
    for (const char* bad : {".", "..", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(e.viewJump(bad), APIError);
        EXPECT_THROW(e.completeMultipartUpload(bad), APIError);
    }
}

TEST(Endpoints, SharedTableIsFixedAtFirstUse) {
    // This call makes sure the shared table exists before the override. The table keeps the
    // location it was built with, so the override below no longer reaches it.
    auto first = Endpoints::shared();
    Dependencies::Override<ServerLocationProviderKey> other(std::make_shared<TestingServerLocationProvider>(
        QUrl("http://10.0.0.1"), QUrl("http://10.0.0.1")));
    EXPECT_EQ(Endpoints::shared()->bookings(), first->bookings());
}

TEST(DataFolders, ExcludingCreatesAndTagsOnce) {
    test::TempDir dir;
    Dependencies::Override<DataFolderKey> data(dir / "share" / "com.TessalySoftware.Velmora");
    EXPECT_EQ(DataFolders::posters(), dir / "share" / "com.TessalySoftware.Velmora" / "posters2");
    // Asking for a folder's path does not create the folder; excludeAppDataFromBackup does that.
    EXPECT_FALSE(std::filesystem::exists(DataFolders::velmora()));
    DataFolders::excludeAppDataFromBackup();
    auto tag = DataFolders::velmora() / "CACHEDIR.TAG";
    std::ifstream in(tag);
    std::string first;
    std::getline(in, first);
    // Backup tools that follow the CACHEDIR.TAG convention recognise the folder by this exact
    // first line, so the text must not change.
    EXPECT_EQ(first, "Signature: 8a477f597d28d172789f06886806bc55");
    auto stamp = std::filesystem::last_write_time(tag);
    EXPECT_NO_THROW(DataFolders::excludeAppDataFromBackup());
    // The second call finds the tag and leaves it alone, which the unchanged write time shows.
    EXPECT_EQ(std::filesystem::last_write_time(tag), stamp);
    // The general form tags an existing folder only and does not create a missing one.
    EXPECT_THROW(DataFolders::excludeFromBackup(dir / "absent"), std::filesystem::filesystem_error);
}

// A file-size limit stands in for a disk that fills up while the tag is written.
TEST(DataFolders, AFailedTagWriteLeavesNothingBehind) {
    test::TempDir dir;
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the code can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // 16 bytes is less than the 43 characters of the signature line, so the write cannot complete.
    // Only the soft limit is lowered, which lets the process raise it again afterwards.
    limited.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool threw = false;
    // The outcome is kept in a flag because the limit applies to every file the process writes.
    // Limit and signal handler are put back before the first expectation that might report
    // something.
    try {
        DataFolders::excludeFromBackup(dir.path());
    } catch (const std::filesystem::filesystem_error&) {
        threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(threw);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.push_back(e.path().filename().string());
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty vector.
    EXPECT_TRUE(left.empty()) << left.front();

    // With the limit gone the same folder can be tagged, so the failed attempt does not block a
    // later one.
    DataFolders::excludeFromBackup(dir.path());
    EXPECT_TRUE(std::filesystem::exists(dir / "CACHEDIR.TAG"));
}

class AccountVMTest : public ::testing::Test {
protected:
    void SetUp() override {
        token = NotificationCenter::defaultCenter().addObserver(AccountVM::apiKeyDidChange, nullptr, NotificationQueue::posting,
                                                                [this](const Notification&) { ++posts; });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token); }

    test::TempDir dir;
    // Nothing here creates the config folder, so the store has to make it on the first write.
    std::shared_ptr<FileApiKeyStore> store = std::make_shared<FileApiKeyStore>(dir / "config" / "apiKey");
    std::shared_ptr<UserDefaults> suite = UserDefaults::makeTemporary();
    NotificationCenter::Token token = 0;
    int posts = 0;
};

TEST_F(AccountVMTest, LoginKeepsOnlyDigitsInAPrivateFile) {
    AccountVM account(store, suite);
    QSignalSpy changed(&account, &AccountVM::tokenChanged);
    // All but the digits is dropped, here spaces, a hyphen and a newline, which leaves 123456.
    account.login(" 12-34 56\n");
    EXPECT_EQ(account.token(), "123456");
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(store->read(), "123456");
    struct stat st {};
    ASSERT_EQ(::stat(store->file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(suite->stored("apiKey").has_value());

    account.login("123456");
    // Logging in with the same key still posts the notification, but tokenChanged fires only when
    // the value differs: two posts, one signal.
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(changed.count(), 1);

    // Input without a digit leaves no key, so it acts as a sign-out and deletes the file instead
    // of storing an empty one.
    account.login("no digits");
    EXPECT_EQ(account.token(), std::nullopt);
    EXPECT_EQ(posts, 3);
    EXPECT_FALSE(std::filesystem::exists(store->file()));
}

TEST_F(AccountVMTest, SignOutRunsOnTheMainThreadLater) {
    store->write("999");
    AccountVM account(store, suite);
    EXPECT_EQ(account.token(), "999");
    QSignalSpy changed(&account, &AccountVM::tokenChanged);
    // The thread is joined, so signOut has returned by the next line. The key is still there
    // because the work waits for the main event loop, which has not run yet.
    std::thread([&] { account.signOut(); }).join();
    EXPECT_EQ(account.token(), "999");
    EXPECT_EQ(posts, 0);
    ASSERT_TRUE(test::spinUntil([&] { return posts == 1; }));
    EXPECT_EQ(account.token(), std::nullopt);
    EXPECT_EQ(changed.count(), 1);

    // Signing out without a key still posts the notification, but nothing changed, so there is no
    // second signal.
    account.signOut();
    ASSERT_TRUE(test::spinUntil([&] { return posts == 2; }));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AccountVMTest, KeyInTheSettingsMovesToTheStore) {
    suite->store("apiKey", QString("5555"));
    // The constructor does the move: it writes the key to the store and clears the settings entry.
    AccountVM account(store, suite);
    EXPECT_EQ(account.token(), "5555");
    EXPECT_EQ(store->read(), "5555");
    EXPECT_FALSE(suite->stored("apiKey").has_value());

    // A key already in the store wins; the settings entry goes all the same.
    suite->store("apiKey", QString("7777"));
    AccountVM again(store, suite);
    EXPECT_EQ(again.token(), "5555");
    EXPECT_FALSE(suite->stored("apiKey").has_value());
}

// A store that cannot be written (a full or read-only configuration folder): the old key must not be lost.
TEST_F(AccountVMTest, AKeyThatCannotBeMovedStaysInTheSettings) {
    class UnwritableStore : public ApiKeyStore {
    public:
        // Reads like a store with no key yet, so AccountVM tries the move and runs into the
        // failing write. The constructor must not let that error out.
        std::optional<std::string> read() const override { return std::nullopt; }
        void write(const std::optional<std::string>&) override {
            throw std::system_error(ENOSPC, std::generic_category(), "write apiKey");
        }
    };
    suite->store("apiKey", QString("5555"));
    AccountVM account(std::make_shared<UnwritableStore>(), suite);
    ASSERT_TRUE(suite->stored("apiKey").has_value());
    EXPECT_EQ(suite->stored("apiKey")->toString(), "5555");
    EXPECT_EQ(account.token(), "5555") << "still signed in for this run";

    // Once the store works again, the next start moves it and only then removes it.
    AccountVM later(store, suite);
    EXPECT_EQ(store->read(), "5555");
    EXPECT_FALSE(suite->stored("apiKey").has_value());
}

TEST(DummyTokenProvider, TestValueHasThePlaceholder) {
    DummyTokenProvider provider(DummyTokenProvider::placeholderToken);
    provider.login("1");
    // The typed "1" is not taken; the provider keeps its placeholder. Its sign-out is deferred as
    // well, so the value survives until the event loop runs.
    EXPECT_EQ(provider.token(), "4711");
    provider.signOut();
    EXPECT_EQ(provider.token(), "4711");
    ASSERT_TRUE(test::spinUntil([&] { return !provider.token(); }));
}

TEST(MusicVariant, DerivedValuesAndCoding) {
    // The J delimiter is needed because the name "Sky (short)" puts a closing bracket right before
    // a quote, which would end a plain raw string.
    auto web = nlohmann::json::parse(R"J({"id": 3, "slug": "sky", "name": "Sky (short)", "title": "Sky",
        "duration_ms": 1500, "crescendos_ms": [12000, 45500], "checksum": "ab/c d==", "download_url": null})J");
    auto v = MusicVariant::fromJson(web, JsonCoding::webResponse());
    EXPECT_DOUBLE_EQ(v.durationSeconds(), 1.5);
    EXPECT_EQ(v.crescendoSeconds(), (std::vector<double>{12.0, 45.5}));
    // Characters that do not suit a file name become underscores one for one: the slash, the space
    // and both equals signs in "ab/c d==" give ab_c_d__.
    EXPECT_EQ(v.fileKey(), std::optional<std::string>("ab_c_d__"));
    EXPECT_FALSE(v.isDownloadable());
    EXPECT_FALSE(v.author.has_value());

    v.missingSince = dateFromSecondsSince1970(1714564800);
    auto stored = v.toJson(JsonCoding{KeyStyle::asIs, DateStyle::iso8601});
    // The stored form writes dates as ISO text in UTC, and the absent author is left out and not
    // written as null.
    EXPECT_EQ(stored["missingSince"], "2024-05-01T12:00:00Z");
    EXPECT_FALSE(stored.contains("author"));
    auto back = MusicVariant::fromJson(stored, JsonCoding{KeyStyle::asIs, DateStyle::iso8601});
    EXPECT_EQ(back, v);
    // Equality includes missingSince, so clearing it is enough to make the two differ.
    back.missingSince.reset();
    EXPECT_NE(back, v);

    auto noTitle = nlohmann::json::parse(R"({"music_tracks": [{"id": 1, "slug": "a", "name": "n", "duration_ms": 1, "crescendos_ms": []}]})");
    // One track without a required member fails the whole list; it is not skipped.
    EXPECT_THROW(MusicTracksResponse::fromJson(noTitle, JsonCoding::webResponse()), DecodingError);
}

TEST(Lesson, RecordFileForms) {
    Lesson fresh("Tandem basics", Lesson::Kind::project, std::nullopt);
    // A newly made lesson writes its title and kind only; the missing package and the failure
    // count leave no keys.
    EXPECT_EQ(fresh.toJson(JsonCoding::plain()), (nlohmann::json{{"title", "Tandem basics"}, {"kind", "project"}}));
    // Title may be absent and packageUrl may be null, but kind is required and its text is
    // case-sensitive, so "Project" is refused below.
    auto read = Lesson::fromJson(nlohmann::json{{"kind", "thumbnails"}, {"failureCount", 3}, {"packageUrl", nullptr}},
                                 JsonCoding::plain());
    EXPECT_EQ(read.failureCount, 3);
    EXPECT_EQ(read.kind, Lesson::Kind::thumbnails);
    EXPECT_THROW(Lesson::fromJson(nlohmann::json{{"kind", "Project"}}, JsonCoding::plain()), DecodingError);
    EXPECT_THROW(Lesson::fromJson(nlohmann::json{{"title", "x"}}, JsonCoding::plain()), DecodingError);
    // The request nests its members under "lesson", sends the blob id as "package" and leaves out
    // the title that was not given.
    EXPECT_EQ(LessonCreateRequestWrapper(std::nullopt, Lesson::Kind::project, "blob-1").toJson(JsonCoding::webRequest()),
              (nlohmann::json{{"lesson", {{"kind", "project"}, {"package", "blob-1"}}}}));
}

TEST(Platform, Texts) {
    EXPECT_EQ(Platform::identifierFor(bundleWith({{"CFBundleShortVersionString", "3.1"}, {"CFBundleVersion", "742"}})), "linux:3.1:742");
    EXPECT_EQ(Platform::identifierFor(bundleWith({{"CFBundleVersion", "742"}})), "linux:742");
    // A version that is a number and not a string counts as missing.
    EXPECT_EQ(Platform::identifierFor(bundleWith({{"CFBundleShortVersionString", 3}})), "linux");
    // A missing part is skipped together with its colon, but a part that is present and empty
    // keeps it, hence the double colon.
    EXPECT_EQ(Platform::identifierFor(bundleWith({{"CFBundleShortVersionString", ""}, {"CFBundleVersion", "7"}})), "linux::7");
    EXPECT_EQ(Platform::osVersionFor("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n"),
              "linux:debian:12");
    // The dot within the version also becomes a colon, so 24.04 reads 24:04. Quotes around values
    // are removed.
    EXPECT_EQ(Platform::osVersionFor("ID=ubuntu\nVERSION_ID=\"24.04\"\n"), "linux:ubuntu:24:04");
    EXPECT_EQ(Platform::osVersionFor(""), "linux");
}

} // namespace
