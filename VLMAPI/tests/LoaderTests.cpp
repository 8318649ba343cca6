/*
 * Drives the dropzone loader and the device registrar against a scripted server, and checks the
 * records they decode. The fixture's clock is moved by hand and its key can be swapped or removed,
 * so a timer, a key change or a direct call can each start a request. Outcomes are observed from
 * outside, through posted notifications, the stored defaults entry, the request journal and log
 * lines. Requests started in the background finish on the event loop, so tests spin until an
 * effect shows before asserting what depends on it.
 */
#include "VLMAPI/APIError.h"
#include "VLMAPI/DeviceRegistrar.h"
#include "VLMAPI/Dropzone.h"

#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/Platform.h"
#include "VLMAPI/tests/StandInFixture.h"
#include "VLMHelpers/UserDefaults.h"

#include <sys/socket.h>
#include <sys/stat.h>

using namespace vlm;
using namespace std::chrono_literals;
using test::WebReply;

namespace {

const auto kWeb = JsonCoding::webResponse();

TEST(Dropzone, DefaultsAndRequiredMembers) {
    auto j = test::dropzoneJson();
    // Both members have a fallback. Without account_name the account name reads "Skydive Example",
    // which is also the dropzone's name in this JSON, and the 4:3 flag becomes true.
    j.erase("account_name");
    j.erase("encourage43_filming");
    auto d = Dropzone::fromJson(j, kWeb);
    EXPECT_EQ(d.accountName, "Skydive Example");
    EXPECT_TRUE(d.encourage43Filming);
    EXPECT_FALSE(d.phoneNumber.has_value());
    EXPECT_FALSE(d.logoUrl.has_value());
    EXPECT_FALSE(d.maxInterviewOverride.has_value());
    EXPECT_EQ(d.uploadResolution, Resolution::_1080p);
    // An explicit null has to take the same fallback as an erased member.
    j["account_name"] = nullptr;
    EXPECT_EQ(Dropzone::fromJson(j, kWeb).accountName, "Skydive Example");
    // These members have no fallback. Each round starts from a fresh record, so exactly one member
    // is missing when it throws.
    for (const char* required : {"tv_advert_urls", "created_at", "combo_display_name", "tv_preview_display"}) {
        SCOPED_TRACE(required);
        auto missing = test::dropzoneJson();
        missing.erase(required);
        EXPECT_THROW(Dropzone::fromJson(missing, kWeb), DecodingError);
    }
    auto badEnum = test::dropzoneJson();
    // An unknown enum text fails the whole record instead of turning into some default style.
    badEnum["audio_mix_style"] = "loud";
    EXPECT_THROW(Dropzone::fromJson(badEnum, kWeb), DecodingError);

    auto info = d.basicDZInfo();
    EXPECT_FALSE(info.isPlaceholder);
    EXPECT_EQ(info.name, "Skydive Example");
    EXPECT_EQ(info.comboDisplayName, "VIP");
    EXPECT_TRUE(info.tvAdverts.empty());
    EXPECT_TRUE(info.identityAssets.empty());
    EXPECT_FALSE(info.customLandscapeOutroLength.has_value());
    EXPECT_EQ(info.tvPreviewDisplay, TvPreviewDisplay::allEdits);
}

// Records one entry in posts for each dzUpdated notification: true when it carries an object,
// false when it does not. The observer is in place before a test makes its loader, so no post is
// missed. Its callback captures this, so the destructor has to remove it before the fixture goes
// away.
class DropzoneLoaderTest : public test::StandInTest {
protected:
    DropzoneLoaderTest() {
        test::installDropzoneRoute(server, test::dropzoneJson());
        token = NotificationCenter::defaultCenter().addObserver(DropzoneLoader::dzUpdated, nullptr, NotificationQueue::posting,
                                                                [this](const Notification& n) {
                                                                    posts.push_back(n.object != nullptr);
                                                                });
    }
    ~DropzoneLoaderTest() override { NotificationCenter::defaultCenter().removeObserver(token); }

    std::shared_ptr<UserDefaults> suite = UserDefaults::makeTemporary();
    // Must stay below suite. Members are initialised in declaration order, so the other way round
    // this would read suite before it exists.
    Dependencies::Override<DefaultsProviderKey> suiteOverride{suite};
    NotificationCenter::Token token = 0;
    std::vector<bool> posts;
};

TEST_F(DropzoneLoaderTest, ForcedAndUnforcedDownloads) {
    auto loader = DropzoneLoader::make();
    EXPECT_FALSE(loader->dropzone().has_value());
    test::run(loader->downloadInfo(false));
    ASSERT_TRUE(loader->dropzone().has_value());
    EXPECT_EQ(posts, std::vector<bool>{true});
    auto stored = suite->stored("dropzoneDetails");
    ASSERT_TRUE(stored.has_value());
    auto storedJson = nlohmann::json::parse(stored->toString().toStdString());
    // The stored copy uses plain member names, accountName and not the web's account_name.
    EXPECT_EQ(storedJson["accountName"], "example");
    // The stored date counts seconds from the start of 2001 and not from 1970: 1714550400 -
    // 978307200 = 736243200.
    EXPECT_DOUBLE_EQ(storedJson["createdAt"].get<double>(), 1714550400.0 - 978307200.0);

    // An unforced download that brings the same record posts nothing, so the count stays at 1. The
    // forced one posts again although nothing changed, and it writes back the entry removed just
    // before.
    test::run(loader->downloadInfo(false));
    EXPECT_EQ(posts.size(), 1u);
    suite->remove("dropzoneDetails");
    test::run(loader->downloadInfo(true));
    EXPECT_EQ(posts.size(), 2u);
    EXPECT_TRUE(suite->stored("dropzoneDetails").has_value());

    auto changed = test::dropzoneJson();
    // A new updated_at with all else equal is enough for an unforced download to count as a change
    // and post a third time.
    changed["updated_at"] = 1714550401;
    test::installDropzoneRoute(server, changed);
    test::run(loader->downloadInfo(false));
    EXPECT_EQ(posts.size(), 3u);
    EXPECT_EQ(server.journal("GET", test::apiPath("dropzone")).at(0).header("Authorization"), "1234");
    EXPECT_TRUE(settled(loader));
}

TEST_F(DropzoneLoaderTest, CachedRecordAndTimer) {
    {
        // This loader only fills the defaults entry. The second loader then has a dropzone
        // straight from that entry, before any request and without a post.
        auto first = DropzoneLoader::make();
        test::run(first->downloadInfo(false));
    }
    posts.clear();
    auto loader = DropzoneLoader::make();
    ASSERT_TRUE(loader->dropzone().has_value());
    EXPECT_EQ(loader->dropzone()->name, "Skydive Example");
    EXPECT_TRUE(posts.empty());
    // The first loader's request is dropped from the journal, so the counts below belong to the
    // second loader's timer.
    server.clearJournal();
    test::installDropzoneRoute(server, test::dropzoneJson("Renamed"));
    // The timer period is 900 seconds: nothing is sent at 899, and one more second fires it.
    clock->advance(899s);
    test::processEvents();
    EXPECT_EQ(server.count("GET", test::apiPath("dropzone")), 0u);
    clock->advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return posts.size() == 1; }));
    EXPECT_EQ(loader->dropzone()->name, "Renamed");
    clock->advance(900s);
    // The second tick, at 1800 seconds, fetches the same "Renamed" record. The request count goes
    // to 2 while posts stays at 1.
    ASSERT_TRUE(test::spinUntil([&] { return server.count("GET", test::apiPath("dropzone")) == 2; }));
    // The timer's download holds the loader until it ends.
    ASSERT_TRUE(test::spinUntil([&] { return loader.use_count() == 1; }));
    EXPECT_EQ(posts.size(), 1u);
}

TEST_F(DropzoneLoaderTest, KeyChangesAndFailures) {
    auto loader = DropzoneLoader::make();
    // The key change is enough to start a download; nobody calls downloadInfo here.
    postNotification(AccountVM::apiKeyDidChange);
    ASSERT_TRUE(test::spinUntil([&] { return posts.size() == 1; }));

    tokens->setToken(std::nullopt);
    // Without a key the direct call throws, and no request reaches the server.
    EXPECT_THROW(test::run(loader->downloadInfo(true)), DropzoneLoader::Fail);
    postNotification(AccountVM::apiKeyDidChange);
    // The refused call and the key change together leave one post without an object, and it has
    // already arrived when postNotification returns. The stored record is removed too, so a later
    // loader can't start from the old key's dropzone.
    EXPECT_EQ(posts, (std::vector<bool>{true, false}));
    EXPECT_FALSE(suite->stored("dropzoneDetails").has_value());

    tokens->setToken("1234");
    server.script("GET", test::apiPath("dropzone"), {WebReply::text(500, "down")});
    postNotification(AccountVM::apiKeyDidChange);
    // The count is 2 because only the very first key change sent a request before this one; the
    // steps without a key sent none.
    ASSERT_TRUE(test::spinUntil([&] { return server.count("GET", test::apiPath("dropzone")) == 2; }));
    ASSERT_TRUE(test::spinUntil([&] { return loader.use_count() == 1; }));
    // A server error is silent to observers: no post is added, and the loader stays without a
    // dropzone.
    EXPECT_EQ(posts.size(), 2u);
    EXPECT_FALSE(loader->dropzone().has_value());

    // A rejected key: the caller sees the 401 first, the sign-out follows on the main queue.
    tokens->setToken("9999");
    try {
        test::run(loader->downloadInfo(true));
        ADD_FAILURE();
    } catch (const APIError& e) {
        EXPECT_EQ(apiErrorStatusCode(e), 401);
    }
    // The key is still there because the sign-out is only queued at this point. It goes once the
    // event loop runs, which the spin below allows.
    EXPECT_TRUE(tokens->token().has_value());
    ASSERT_TRUE(test::spinUntil([&] { return !tokens->token().has_value(); }));
    EXPECT_TRUE(settled(loader));
}

TEST(JSONValue, ReadingWritingAndEquality) {
    struct Case {
        const char* text;
        JSONValue::Kind kind;
    };
    // The kind follows the value more than its spelling. 8900.0 has no fraction, so it reads as an
    // int, while 18446744073709551615 is the largest unsigned 64-bit number, too big for int64_t,
    // and reads as a double.
    for (auto c : {Case{"true", JSONValue::Kind::bool_}, Case{"1", JSONValue::Kind::int_}, Case{"1.5", JSONValue::Kind::double_},
                   Case{"\"x\"", JSONValue::Kind::string}, Case{"null", JSONValue::Kind::null}, Case{"{}", JSONValue::Kind::object},
                   Case{"[]", JSONValue::Kind::array}, Case{"8900.0", JSONValue::Kind::int_},
                   Case{"18446744073709551615", JSONValue::Kind::double_}}) {
        SCOPED_TRACE(c.text);
        auto v = JSONValue::fromJson(nlohmann::json::parse(c.text));
        EXPECT_EQ(v.kind(), c.kind);
        // The text comparison is limited to kinds that give their text back unchanged; 8900.0 has
        // become an int and would not.
        if (std::string(c.text) != "8900.0" && c.kind != JSONValue::Kind::double_) {
            EXPECT_EQ(v.toJson().dump(), c.text);
        }
    }
    // Equality looks at the kind as well as the number, so int 1 and double 1.0 differ. NaN
    // differs from itself, as in ordinary floating-point comparison.
    EXPECT_NE(JSONValue(std::int64_t(1)), JSONValue(1.0));
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
    EXPECT_EQ(JSONValue::fromJson(nlohmann::json::parse(R"({"a":[1,"b"]})")),
              JSONValue::fromJson(nlohmann::json::parse(R"({"a":[1,"b"]})")));

    auto ports = JSONValue::from(EditDeviceInfo{8900, 8910});
    EXPECT_EQ(ports.toJson(), (nlohmann::json{{"port", 8900}, {"httpsPort", 8910}}));
    EXPECT_EQ(ports.object()->at("httpsPort").kind(), JSONValue::Kind::int_);
}

TEST(DeviceRegistration, DecodedInfo) {
    auto j = nlohmann::json::parse(R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "kind": "edit", "ips": [],
        "os_version": "x", "app_version": "y", "info": {"port": 8900, "httpsPort": 8910}, "created_at": 0, "updated_at": 0})");
    auto r = DeviceRegistration::fromJson(j, kWeb);
    EXPECT_EQ(r.decodedInfo<EditDeviceInfo>(), (EditDeviceInfo{8900, 8910}));
    // An info member of the wrong type does not spoil the registration. The record still decodes,
    // and only decodedInfo comes back empty, just as it does when info is absent.
    j["info"] = "text";
    EXPECT_FALSE(DeviceRegistration::fromJson(j, kWeb).decodedInfo<EditDeviceInfo>().has_value());
    j.erase("info");
    EXPECT_FALSE(DeviceRegistration::fromJson(j, kWeb).decodedInfo<EditDeviceInfo>().has_value());
    // The same JSON decoded a moment ago with info already erased, so the unknown kind alone
    // causes this throw.
    j["kind"] = "phone";
    EXPECT_THROW(DeviceRegistration::fromJson(j, kWeb), DecodingError);
}

TEST(DeviceRegistrar, AddressSelection) {
    using E = DeviceRegistrar::InterfaceEntry;
    // Only the enp3s0 and br0 entries pass. The others differ from them in a telling way: lo has
    // its second flag set and a loopback address, eth0 has its first flag cleared, eth1 is
    // AF_INET6, and wlp2s0 has a link-local 169.254 address.
    std::vector<E> entries{{"lo", true, true, AF_INET, "127.0.0.1"},     {"eth0", false, false, AF_INET, "10.0.0.9"},
                           {"eth1", true, false, AF_INET6, "fe80::1"},    {"wlp2s0", true, false, AF_INET, "169.254.3.4"},
                           {"enp3s0", true, false, AF_INET, "192.168.1.5"}, {"enp3s0", true, false, AF_INET, "192.168.1.6"},
                           {"br0", true, false, AF_INET, "192.168.1.5"}};
    EXPECT_EQ(DeviceRegistrar::selectAddresses(entries),
              (std::vector<std::string>{"192.168.1.5", "192.168.1.6", "192.168.1.5"}));
    for (const auto& a : DeviceRegistrar::localIPv4Addresses())
        EXPECT_NE(a, "127.0.0.1");
}

TEST(LanCertificate, SavedPrivately) {
    test::TempDir dir;
    LanCertificate c{"ABCDEF0123", dateFromSecondsSince1970(1735689600), "cDEy"};
    auto file = dir / "lanCertificate.json";
    c.save(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file-type bits. What is left must be exactly read and write for the
    // owner, so that group and others cannot open the saved certificate.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(LanCertificate::load(file), c);
}

class DeviceRegistrarTest : public test::StandInTest {
protected:
    QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    // The id goes into the path in capitals although it was parsed from lower case. The server
    // matches this exact path, so a change of case in the client would miss the scripted replies.
    std::string path = test::apiPath("device_registrations/6F9619FF-8B86-D011-B42D-00C04FC964FF");

    // Builds a registration reply without an info member. The certificate sits beside the
    // registration and not inside it, so a test can leave it out or spoil one part alone.
    nlohmann::json answer(bool withCertificate, const std::string& fingerprint = "0123456789ABCDEF") {
        nlohmann::json reg{{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}, {"kind", "edit"}, {"ips", nlohmann::json::array()},
                           {"os_version", "x"}, {"app_version", "y"}, {"created_at", 0}, {"updated_at", 0}};
        nlohmann::json a{{"device_registration", reg}};
        if (withCertificate)
            a["lan_certificate"] = {{"fingerprint", fingerprint}, {"expires_at", 1735689600}, {"p12", "cDEy"}};
        return a;
    }
};

TEST_F(DeviceRegistrarTest, RegistersWithBodyAndDeliversTheCertificate) {
    server.script("PUT", path, {WebReply::json(200, answer(true))});
    auto registrar = DeviceRegistrar::make(id, DeviceKind::edit, true);
    std::vector<LanCertificate> delivered;
    // The co_return is what makes this lambda a coroutine, as the handler's Task return type
    // needs.
    registrar->setOnLanCertificate([&](LanCertificate c) -> QCoro::Task<void> {
        delivered.push_back(c);
        co_return;
    });
    registrar->update(JSONValue::from(EditDeviceInfo{8900, std::nullopt}));
    ASSERT_TRUE(test::spinUntil([&] { return delivered.size() == 1; }));
    auto request = server.journal("PUT", path).at(0);
    // The third argument of make, true here, asks for a certificate through the query. With false
    // the query stays empty, as a later test checks.
    EXPECT_EQ(request.query, "cert=1");
    EXPECT_EQ(request.header("Authorization"), "1234");
    auto body = request.json();
    auto params = body.at("device_registration");
    EXPECT_EQ(params.at("kind"), "edit");
    EXPECT_EQ(params.at("os_version"), Platform::osVersion());
    EXPECT_EQ(params.at("app_version"), Platform::identifier());
    // The https port was nullopt, so its key is left out and not sent as null.
    EXPECT_EQ(params.at("info"), (nlohmann::json{{"port", 8900}}));
    EXPECT_TRUE(params.at("ips").is_array());
    EXPECT_EQ(delivered[0].fingerprint, "0123456789ABCDEF");
    // The log shows just the first eight characters of the fingerprint, 01234567 out of
    // 0123456789ABCDEF, and the expiry 1735689600 as UTC text.
    EXPECT_EQ(log.texts(vlm::log::Info),
              std::vector<std::string>{"DeviceRegistrar: received LAN certificate (fingerprint 01234567..., expires 2025-01-01 00:00:00 +0000)"});
    EXPECT_TRUE(settled(registrar));
}

TEST_F(DeviceRegistrarTest, TriggersAndFailures) {
    // The replies are used up in this order, one per trigger: the key change, the first timer tick
    // and the second.
    server.script("PUT", path, {WebReply::json(200, answer(false)), WebReply::text(500, "down"), WebReply::json(200, answer(true, "ABC"))});
    tokens->setToken(std::nullopt);
    auto registrar = DeviceRegistrar::make(id, DeviceKind::edit, true);
    // Starting without a key sends nothing and logs nothing, as being signed out is not treated as
    // a failure.
    registrar->start();
    test::processEvents();
    EXPECT_EQ(server.count("PUT", path), 0u);
    EXPECT_TRUE(log.texts().empty());

    tokens->setToken("1234");
    postNotification(AccountVM::apiKeyDidChange);
    ASSERT_TRUE(test::spinUntil([&] { return log.texts(vlm::log::Info).size() == 1; }));
    EXPECT_EQ(log.texts(vlm::log::Info)[0], "DeviceRegistrar: requested LAN certificate but none in response");
    // No update call has supplied an info value, so the body has no info member at all.
    EXPECT_EQ(server.journal("PUT", path).at(0).json().at("device_registration").contains("info"), false);

    // The registrar repeats every 600 seconds. The 500 drawn by this tick is logged as a warning
    // and does not stop the timer, since the next tick sends again.
    clock->advance(600s);
    ASSERT_TRUE(test::spinUntil([&] { return log.texts(vlm::log::Warning).size() == 1; }));
    EXPECT_EQ(log.texts(vlm::log::Warning)[0], "DeviceRegistrar: registration failed: statusNotOK(500)");

    // No handler set: the certificate is logged and dropped.
    clock->advance(600s);
    ASSERT_TRUE(test::spinUntil([&] { return log.texts(vlm::log::Info).size() == 2; }));
    // A fingerprint shorter than eight characters is printed whole, still followed by the dots.
    EXPECT_EQ(log.texts(vlm::log::Info)[1], "DeviceRegistrar: received LAN certificate (fingerprint ABC..., expires 2025-01-01 00:00:00 +0000)");
    EXPECT_TRUE(settled(registrar));
}

TEST_F(DeviceRegistrarTest, RejectedKeyStaysAndBadAnswerWithholdsTheCertificate) {
    auto broken = answer(true);
    // Only the registration is spoiled. The certificate next to it is well formed, yet it must not
    // be delivered, because the answer counts as a whole.
    broken["device_registration"]["kind"] = "phone";
    server.script("PUT", path, {WebReply::json(200, broken)});
    auto registrar = DeviceRegistrar::make(id, DeviceKind::edit, false);
    bool delivered = false;
    registrar->setOnLanCertificate([&](LanCertificate) -> QCoro::Task<void> {
        delivered = true;
        co_return;
    });
    // sendRegistration ends normally even when decoding or the server fails. The log line is the
    // only sign, so callers have nothing to catch.
    test::run(registrar->sendRegistration());
    EXPECT_FALSE(delivered);
    EXPECT_EQ(log.texts(vlm::log::Warning), std::vector<std::string>{"DeviceRegistrar: registration failed: decodingFailure"});
    EXPECT_EQ(server.journal("PUT", path).at(0).query, "");

    log.clear();
    tokens->setToken("9999");
    test::run(registrar->sendRegistration());
    EXPECT_EQ(log.texts(vlm::log::Warning), std::vector<std::string>{"DeviceRegistrar: registration failed: statusNotOK(401)"});
    // Gives a queued sign-out the chance to run before the key is checked. Unlike the dropzone
    // loader, the registrar leaves a key in place after a 401.
    test::processEvents();
    EXPECT_EQ(tokens->token(), "9999");
    EXPECT_TRUE(settled(registrar));
}

} // namespace
