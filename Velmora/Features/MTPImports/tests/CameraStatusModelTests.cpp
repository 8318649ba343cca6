// The camera status panel's rows: text, colour and boldness per state, the dimming of a camera that went away,
// and the panel's absence without cameras.
#include "MTPTestSupport.h"

#include "Velmora/Features/MTPImports/CameraStatusModel.h"

#include <QSignalSpy>

namespace vlm::test {
namespace {

using Kind = MTPCamera::State::Kind;

class CameraStatusModelTest : public CameraTest {};

// One entry is led through eight states while the model is read after each, so the test covers
// both the texts and the signals that make a view read them again.
TEST_F(CameraStatusModelTest, RowsFollowTheirCamerasStateAndDisconnection) {
    CameraStatusModel model(nullptr);
    EXPECT_FALSE(model.shown()) << "no camera: no panel";
    makeDevice();
    auto entry = MTPCamera::make(Camera::make(device));
    QSignalSpy shown(&model, &CameraStatusModel::shownChanged);
    model.setCameras(std::vector<MTPCameraRef>{entry});
    EXPECT_TRUE(model.shown());
    EXPECT_EQ(shown.count(), 1);
    // Reads row 0 anew on each call, so later expectations see the entry's current state and not a
    // copy.
    const auto role = [&](CameraStatusModel::Role r) { return model.data(model.index(0), r); };
    EXPECT_EQ(role(CameraStatusModel::NameRole).toString(), "HERO11 Black");

    struct Row {
        MTPCamera::State state;
        const char* text;
        const char* colour;
        bool bold;
    };
    // An empty colour means none. In the last two rows the state's text is worked into the
    // sentence: a message for error, a file name for fileTooLarge.
    const Row rows[] = {
        {MTPCamera::State::of(Kind::empty), "Connected - no files to import", "", false},
        {MTPCamera::State::of(Kind::autoImportDisabled), "Auto import is disabled", "blue", false},
        {MTPCamera::State::of(Kind::ready), "Ready to import", "", false},
        {MTPCamera::State::of(Kind::importing), "Importing : DO NOT DISCONNECT!", "orange", true},
        {MTPCamera::State::of(Kind::deleted), "Imported & Deleted", "green", false},
        {MTPCamera::State::of(Kind::ejected), "Ejected", "", false},
        {MTPCamera::State::error("Camera disconnected during import"), "Error: Camera disconnected during import", "red", false},
        {MTPCamera::State{Kind::fileTooLarge, "GX010001.MP4"}, "File too large: GX010001.MP4. Import via SD card reader.", "red", false},
    };
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    int changes = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const auto before = entry->state();
        entry->setState(r.state);
        // Setting a state equal to the current one must not signal. Comparing before and after
        // keeps the expected count right even if a row repeats the state the entry already has.
        changes += before == entry->state() ? 0 : 1;
        EXPECT_EQ(changed.count(), changes);
        EXPECT_EQ(role(CameraStatusModel::StateTextRole).toString(), r.text);
        EXPECT_EQ(role(CameraStatusModel::ColorRole).toString(), r.colour);
        EXPECT_EQ(role(CameraStatusModel::BoldRole).toBool(), r.bold);
    }
    // No import ever ran for this entry, so there is no progress to show and the role answers -1.
    EXPECT_EQ(role(CameraStatusModel::ProgressRole).toDouble(), -1.0);
    EXPECT_FALSE(role(CameraStatusModel::DisconnectedRole).toBool());
    entry->setDisconnectedAt(clock->now());
    EXPECT_TRUE(role(CameraStatusModel::DisconnectedRole).toBool());
    // The disconnection adds exactly one dataChanged to those counted in the loop.
    EXPECT_EQ(changed.count(), changes + 1);

    // An absent list, which is what sortedCameras returns without entries, must empty the model
    // and hide the panel.
    model.setCameras(std::nullopt);
    EXPECT_FALSE(model.shown());
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
} // namespace vlm::test
