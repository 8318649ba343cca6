/*
 * Runs the jump deletion and favourite calls against a scripted web server, with a clock the tests
 * move by hand, and compares the requests, log lines and errors. The deletion tests go through the
 * fixture's destroy helper, which recognises each failed attempt by its log line and then advances
 * the clock by the expected wait, so no real waiting is needed.
 */
#include "Velmora/Models/Uploads/JumpRemote.h"

#include "TYHelpers/Clock.h"

#include "VLMAPI/tests/StandInFixture.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;

namespace {

const QUuid kClaim("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
// The claim in capitals, although kClaim is written in small letters: the scripted path only
// matches if the request uses this form.
const std::string kPath = "/api/f1/jumps/6F9619FF-8B86-D011-B42D-00C04FC964FF";

class JumpRemoteTest : public StandInTest {
protected:
    // Runs the deletion; after each failed attempt moves the clock by exactly that attempt's wait.
    std::exception_ptr destroy(std::optional<std::string> name, std::vector<int>& waits) {
        bool done = false;
        std::exception_ptr error;
        // Everything comes in as a parameter, not a capture: the lambda object is gone after this
        // statement, while parameters live on in the coroutine. The two references point to locals
        // of destroy, which outlast the loop below.
        auto task = [](std::optional<std::string> name, bool& done, std::exception_ptr& error) -> QCoro::Task<void> {
            try {
                auto deleting = destroyJump(kClaim, name);
                co_await std::move(deleting);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        }(std::move(name), done, error);
        std::size_t failures = 0;
        // The deadline keeps a deletion that hangs from blocking the test for good.
        for (const Deadline deadline; !done && !deadline.passed();) {
            processEvents();
            // Counts the failure lines afresh on each pass; a higher count than before means
            // another attempt has failed.
            std::size_t now = 0;
            for (const auto& line : log.texts())
                now += line.rfind("Destroy Jump failed on attempt ", 0) == 0;
            if (now > failures) {
                failures = now;
                // The expected wait is the square of the attempt number: 1, 4, 9 seconds and so
                // on.
                const int wait = int(failures * failures);
                waits.push_back(wait);
                // Stops one millisecond short to show that the deletion is still waiting, then
                // grants the rest; a shorter wait in the code could finish too soon and fail the
                // check.
                clock->advance(std::chrono::seconds(wait) - std::chrono::milliseconds(1));
                processEvents();
                EXPECT_FALSE(done);
                clock->advance(std::chrono::milliseconds(1));
            }
        }
        EXPECT_TRUE(done);
        return error;
    }
};

nlohmann::json jump() {
    return {{"jump",
             {{"id", 9},
              {"uuid", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
              {"booking_id", 77},
              {"created_at", 1714564800},
              {"updated_at", 1714564801},
              {"video_edits", nlohmann::json::array()},
              {"photos", nlohmann::json::array()}}}};
}

} // namespace

TEST_F(JumpRemoteTest, DeletionRetriesWithGrowingWaitsUntilItSucceeds) {
    server.script("DELETE", kPath, {WebReply::empty(500), WebReply::empty(502), WebReply::empty(204)});
    std::vector<int> waits;
    EXPECT_FALSE(destroy(std::nullopt, waits));
    // Two failures, so waits of 1 and 4 seconds before the third request succeeds.
    EXPECT_EQ(waits, (std::vector<int>{1, 4}));
    EXPECT_EQ(server.count("DELETE", kPath), 3u);
    const std::string name = "Unknown customer (claim 6F9619FF-8B86-D011-B42D-00C04FC964FF)";
    EXPECT_EQ(log.count("Destroy Jump. " + name), 1u);
    EXPECT_EQ(log.count("Destroy Jump succeeded on attempt 3. " + name), 1u);
}

TEST_F(JumpRemoteTest, DeletionOfAJumpTheServiceLacksGivesUpAfterFiveAttempts) {
    server.script("DELETE", kPath, {WebReply::empty(404)});
    std::vector<int> waits;
    auto error = destroy(std::string("Ada"), waits);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const JumpRemoteFail& e) {
        EXPECT_EQ(e.kind, JumpRemoteFail::Case::destroyFailed);
    }
    // The fifth failure is also followed by its wait, so the error surfaces only after 55 seconds
    // on the test clock.
    EXPECT_EQ(waits, (std::vector<int>{1, 4, 9, 16, 25}));
    EXPECT_EQ(server.count("DELETE", kPath), 5u);
    EXPECT_EQ(log.count("Destroy Jump failed after 5 attempts. Ada"), 1u);
}

TEST_F(JumpRemoteTest, FavouriteReachesTheServiceWithAnEmptyCommentWhenNone) {
    server.script("PATCH", kPath, {WebReply::json(200, jump())});
    run(updateJumpFavourite(kClaim, false, std::nullopt));
    const auto sent = server.journal("PATCH", kPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), (nlohmann::json{{"jump",
                                               {{"uuid", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                                {"favourite", false},
                                                {"favourite_comment", ""}}}}));
    EXPECT_EQ(log.count("Update Favourite Jump. ClaimID: 6F9619FF-8B86-D011-B42D-00C04FC964FF, favourite:0"), 1u);
}

TEST_F(JumpRemoteTest, WithoutAKeyNothingIsSentOrLogged) {
    tokens->setToken(std::nullopt);
    EXPECT_THROW(run(updateJumpFavourite(kClaim, true, std::string("great"))), JumpRemoteFail);
    EXPECT_THROW(run(destroyJump(kClaim, std::nullopt)), JumpRemoteFail);
    // Checked after both calls, so it covers the favourite update and the deletion together.
    EXPECT_TRUE(server.journal().empty());
    EXPECT_TRUE(log.texts().empty());
}
