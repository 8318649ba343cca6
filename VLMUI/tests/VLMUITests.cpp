/*
 * Tests the alert slot, the login gate and the refusal notice without any window. The gate tests
 * run a real account over a key file in a temporary folder, while the notice is driven by posted
 * notifications alone. Where a result depends on a notification, the tests let events run before
 * checking it.
 */
#include "VLMUI/AlertMessage.h"
#include "VLMUI/KeyRefusalNotice.h"
#include "VLMUI/LoginGate.h"

#include "TYHelpers/Dependencies.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/ApiKeyStore.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMHelpers/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vlm {
namespace {

TEST(AlertSlot, ShowsOneButtonUnlessActionAndLabelBothPresent) {
    struct Case {
        const char* name;
        std::optional<QString> label;
        bool withAction;
        bool expectAction;
    };
    const Case cases[] = {{"neither", std::nullopt, false, false},
                          {"action only", std::nullopt, true, false},
                          {"label only", QStringLiteral("Delete"), false, false},
                          {"both", QStringLiteral("Delete"), true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertSlot slot;
        EXPECT_FALSE(slot.shown());
        AlertMessage m{"Doh!", "That booking is already assigned"};
        m.actionButton = c.label;
        if (c.withAction)
            m.action = [] {};
        slot.set(m);
        EXPECT_TRUE(slot.shown());
        EXPECT_EQ(slot.dismissButton(), "OK");
        EXPECT_EQ(slot.hasAction(), c.expectAction);
        EXPECT_EQ(slot.actionButton().isEmpty(), !c.expectAction);
    }
}

TEST(AlertSlot, DismissClearsWithoutActionAndActionRunsOnce) {
    AlertSlot slot;
    QSignalSpy spy(&slot, &AlertSlot::changed);
    int runs = 0;
    slot.set(AlertMessage{"t", "m", "Cancel", QStringLiteral("Go"), [&] { ++runs; }});
    slot.dismiss();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(slot.shown());
    slot.dismiss(); // clearing an empty slot is no change
    // Two changes so far: the message set and the first dismissal.
    EXPECT_EQ(spy.count(), 2);

    slot.set(AlertMessage{"t", "m", "Cancel", QStringLiteral("Go"), [&] { ++runs; }});
    slot.performAction();
    // The first call already emptied the slot, so this one finds no message and the action is not
    // run again.
    slot.performAction();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(slot.shown());
}

class LoginGateTest : public ::testing::Test {
protected:
    // The order of these members matters: the store needs the folder's path and the account needs
    // the store, and members are built in the order they are declared.
    test::TempDir dir;
    std::shared_ptr<FileApiKeyStore> store = std::make_shared<FileApiKeyStore>(dir.path() / "apiKey");
    std::shared_ptr<AccountVM> account =
        std::make_shared<AccountVM>(store, UserDefaults::makeTemporary());
};

TEST_F(LoginGateTest, DigitsSignInAndTextWithoutDigitsLeavesTheGateClosed) {
    LoginGate gate(account);
    QSignalSpy spy(&gate, &LoginGate::signedInChanged);
    EXPECT_FALSE(gate.signedIn());
    gate.login("no digits here");
    EXPECT_FALSE(gate.signedIn());
    EXPECT_EQ(spy.count(), 0);
    // Only the digits are kept: " 12-34 56 " is stored as "123456".
    gate.login(" 12-34 56 ");
    EXPECT_TRUE(gate.signedIn());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(account->token(), "123456");
    // The key stays in the 0600 store.
    struct stat st {};
    ASSERT_EQ(::stat(store->file().c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(LoginGateTest, SignOutElsewhereClosesEveryGate) {
    account->login("42");
    LoginGate first(account);
    LoginGate second(account);
    ASSERT_TRUE(first.signedIn());
    account->signOut();
    // Neither gate was called directly; both learn of the sign-out from the key change
    // notification, so the result is waited for.
    ASSERT_TRUE(test::spinUntil([&] { return !first.signedIn() && !second.signedIn(); }));
}

} // namespace

// A refused key is told once in the window, and again after the next key change.
TEST(KeyRefusalNotice, TellsTheStaffOncePerKey) {
    AlertSlot alert;
    KeyRefusalNotice notice(&alert);
    const auto refuse = [] {
        postNotification(AccountVM::apiKeyRefused, nullptr, QVariantMap{{QStringLiteral("status"), 403}});
        // A fixed number of rounds is used because the repeated refusal should change nothing,
        // which leaves no condition to wait for.
        for (int i = 0; i < 5; ++i)
            test::processEvents();
    };
    refuse();
    ASSERT_TRUE(alert.shown());
    EXPECT_EQ(alert.value()->title, "The login token was refused");
    EXPECT_TRUE(alert.value()->message.contains("HTTP 403"));
    alert.dismiss();
    refuse();
    EXPECT_FALSE(alert.shown()) << "once per key";
    // This must reach the notice before the refusal posted next; with m_told still set, that
    // refusal would be ignored.
    postNotification(AccountVM::apiKeyDidChange);
    refuse();
    EXPECT_TRUE(alert.shown()) << "a new key is told again";
}
} // namespace vlm
