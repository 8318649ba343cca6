// The drive status panel's rows: which state shows which buttons, bold and progress, the read-only notice, and
// the two buttons' actions on the drive's controller.
#include "TYObserver/NotificationCenter.h"
#include "Velmora/Features/Drives/DriveStatusModel.h"
#include "Velmora/Features/Imports/ImportListVM.h"

#include "DrivesTestSupport.h"

#include <QSignalSpy>

namespace vlm {
namespace test {
namespace {

using Case = DriveVM::State::Case;

// Hands controllers straight to the model, with no DrivesVM, so the tests decide which state a row
// is in.
class DriveStatusModelTest : public DrivesTest {
protected:
    // The import check is not called here, so the controller stays ready until a test sets another
    // state.
    DriveVMRef controllerFor(const std::string& name, bool readOnly) {
        const auto info = makeCard(name, {{"100GOPRO/GX010001.MP4", 100}});
        auto drive = run(Drive::make(MediaVolume::fromMount(info.mountPoint, info.device, readOnly)));
        return std::make_shared<DriveVM>(drive, &list);
    }
    ImportListVM list{ImportListVM::Empty{}};
};

TEST_F(DriveStatusModelTest, EachStateShowsItsButtonsBoldnessAndColour) {
    DriveStatusModel model(nullptr);
    EXPECT_FALSE(model.shown()) << "no ordinary drive: no panel";
    auto vm = controllerFor("CARD", false);
    // Attached before the first setDriveVMs, or the change from hidden to shown would go
    // uncounted.
    QSignalSpy shown(&model, &DriveStatusModel::shownChanged);
    model.setDriveVMs(std::vector<DriveVMRef>{vm});
    EXPECT_TRUE(model.shown());
    EXPECT_EQ(shown.count(), 1);
    // Asks the model anew on each call, so it reads the state of the moment and not a stored copy.
    const auto role = [&](DriveStatusModel::Role r) { return model.data(model.index(0), r); };
    EXPECT_EQ(role(DriveStatusModel::NameRole).toString(), "CARD");
    EXPECT_FALSE(role(DriveStatusModel::ReadOnlyRole).toBool());

    struct Row {
        Case c;
        bool bold, markImported, dismiss;
        const char* colour;
    };
    // The error row has to stay last: the checks after the loop, from the state text to
    // dismissError, start from the state it leaves.
    const Row rows[] = {
        {Case::ready, false, false, false, ""},
        {Case::importing, true, false, false, "orange"},
        {Case::imported, false, false, false, "green"},
        {Case::previouslyImported, false, false, false, ""},
        {Case::deleted, false, false, false, "green"},
        {Case::trimmed, false, false, false, "green"},
        {Case::errorDismissed, false, false, false, ""},
        {Case::autoImportTemporarilyDisabled, false, true, false, "blue"},
        {Case::tooManyFiles, false, true, false, "red"},
        {Case::error, false, false, true, "red"},
    };
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    int changes = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(int(r.c));
        const auto before = vm->state();
        // An error needs a message and goes through State::error; the other states are made by
        // State::of.
        vm->setState(r.c == Case::error ? DriveVM::State::error("card full", {}) : DriveVM::State::of(r.c));
        // A state equal to the one before adds 0, so no dataChanged is expected for it; a state
        // that differs must give exactly one.
        changes += before == vm->state() ? 0 : 1;
        EXPECT_EQ(changed.count(), changes) << "the row follows its state";
        EXPECT_EQ(role(DriveStatusModel::BoldRole).toBool(), r.bold);
        EXPECT_EQ(role(DriveStatusModel::MarkImportedRole).toBool(), r.markImported);
        EXPECT_EQ(role(DriveStatusModel::DismissRole).toBool(), r.dismiss);
        EXPECT_EQ(role(DriveStatusModel::ColorRole).toString(), r.colour);
        EXPECT_EQ(role(DriveStatusModel::StateTextRole).toString().toStdString(), vm->state().text());
    }
    EXPECT_EQ(role(DriveStatusModel::StateTextRole).toString(), "Error: card full");
    // With no import under way the progress reads -1.
    EXPECT_EQ(role(DriveStatusModel::ProgressRole).toDouble(), -1.0);

    // "OK" dismisses the error and tells the drive list once.
    int posted = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        driveVMDismissedErrorNotification, nullptr, NotificationQueue::posting, [&](const Notification&) { ++posted; });
    // Row 0 leads to the controller, whose dismissal posts the notification at once; no wait is
    // needed before counting.
    model.dismissError(0);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(vm->state().c, Case::errorDismissed);

    // The alert's "OK": the card's files are listed as imported.
    vm->setState(DriveVM::State::of(Case::tooManyFiles));
    model.markAsImported(0);
    // Marking writes to the card and may finish later, so the state is waited for here, unlike the
    // dismissal above.
    ASSERT_TRUE(waitFor([&] { return vm->state().c == Case::previouslyImported; }, *clock));
    EXPECT_TRUE(std::filesystem::exists(cardRoot("CARD") / "DCIM" / "_vlm_imported.txt"));

    // nullopt stands for no ordinary drive to show: it removes the row and hides the panel.
    model.setDriveVMs(std::nullopt);
    EXPECT_FALSE(model.shown());
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DriveStatusModelTest, AReadOnlyCardIsShownAsTheNotice) {
    DriveStatusModel model(nullptr);
    // Rows keep the order of the vector, so row 0 is the read-only card.
    model.setDriveVMs(std::vector<DriveVMRef>{controllerFor("LOCKED", true), controllerFor("OPEN", false)});
    EXPECT_TRUE(model.data(model.index(0), DriveStatusModel::ReadOnlyRole).toBool());
    EXPECT_FALSE(model.data(model.index(1), DriveStatusModel::ReadOnlyRole).toBool());
    EXPECT_EQ(model.data(model.index(0), DriveStatusModel::NameRole).toString(), "LOCKED");
}

} // namespace
} // namespace test
} // namespace vlm
