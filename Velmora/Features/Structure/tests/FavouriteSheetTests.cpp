/*
 * Checks how marking a jump as a favourite, its comment sheet and the update sent to the jump
 * service fit together. Marking opens a sheet that offers the stored comment, and the update goes
 * out once the sheet is saved or closed; un-marking sends at once, with no sheet. The fake service
 * records each call as one line of text, so the tests compare the whole list and thereby its order
 * and length.
 */
#include "Velmora/Features/Structure/FavouriteSheet.h"

#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm {
namespace {

class FavouriteSheetTest : public ::testing::Test {
protected:
    test::ProjectEnv env;
    FavouriteSheet favourites;
    QUuid claim = QUuid::createUuid();

    ProjectRef project(std::optional<QUuid> claimId) {
        auto p = Project::make(test::videoSources({{CameraType::handcam, std::nullopt}}),
                               StillsSourceManager::make(nullptr), "Ada", std::nullopt);
        p->setJumpClaimId(claimId);
        return p;
    }
    // Runs the waiting events first, as an update may still be queued when the sheet goes. The
    // list grows over the whole test, so an expectation names the earlier calls too.
    std::vector<std::string> sent() {
        test::processEvents();
        return env.services->jumpCalls;
    }
    // std::to_string turns the flag into 1 or 0: marking with "abc" gives "update <claim> 1 abc".
    // A "-" takes the comment's place when none is sent.
    std::string update(bool favourite, const std::string& comment) const {
        return "update " + uuidText(claim) + " " + std::to_string(favourite) + " " + comment;
    }
};

TEST_F(FavouriteSheetTest, MarkingOpensTheSheetAndSaveStoresTheCommentAndSendsIt) {
    auto p = project(claim);
    QSignalSpy sheetChanged(&favourites, &FavouriteSheet::sheetChanged);
    favourites.toggleFavourite(p);
    EXPECT_TRUE(p->favourite());
    ASSERT_TRUE(favourites.sheet());
    EXPECT_EQ(favourites.sheet()->comment(), "");
    EXPECT_TRUE(sent().empty()); // nothing until the sheet goes
    favourites.sheet()->setComment("abc");
    favourites.sheet()->save();
    EXPECT_FALSE(favourites.sheet());
    EXPECT_EQ(p->favouriteComment(), "abc");
    EXPECT_EQ(sent(), (std::vector<std::string>{update(true, "abc")}));
    // One signal for the sheet that opened, one for the sheet that went.
    EXPECT_EQ(sheetChanged.count(), 2);
}

TEST_F(FavouriteSheetTest, ClosingKeepsTheStoredCommentAndUnmarkingSendsWithoutOne) {
    auto p = project(claim);
    p->setFavouriteComment("great exit");
    favourites.toggleFavourite(p);
    ASSERT_TRUE(favourites.sheet());
    EXPECT_EQ(favourites.sheet()->comment(), "great exit");
    favourites.sheet()->setComment("typed, not saved");
    favourites.sheet()->close();
    EXPECT_EQ(p->favouriteComment(), "great exit");

    favourites.toggleFavourite(p); // un-mark: no sheet, sent at once without the comment
    EXPECT_FALSE(p->favourite());
    EXPECT_FALSE(favourites.sheet());
    EXPECT_EQ(sent(), (std::vector<std::string>{update(true, "great exit"), update(false, "-")}));

    favourites.toggleFavourite(p); // marked again: the comment stored last time is offered
    ASSERT_TRUE(favourites.sheet());
    EXPECT_EQ(favourites.sheet()->comment(), "great exit");
}

TEST_F(FavouriteSheetTest, WithoutAJumpClaimNothingIsSentAndAnEmptySaveStoresEmptyText) {
    auto p = project(std::nullopt);
    favourites.toggleFavourite(p);
    favourites.sheet()->save();
    // Compared as an optional, so that stored empty text is told apart from no comment at all.
    EXPECT_EQ(p->favouriteComment(), std::optional<std::string>(""));
    EXPECT_TRUE(p->favourite());
    EXPECT_TRUE(sent().empty());
}

} // namespace
} // namespace vlm
