#include "Velmora/Features/Editor/PickerFramePrefetch.h"
#include "Velmora/Features/Editor/tests/EditorFixtures.h"
#include "Thumbnailer/Thumbnailer.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>

namespace vlm::test {
namespace {

class PickerFramePrefetchTest : public EditorEnv, public ::testing::Test {
protected:
    std::shared_ptr<FrameMemory> memory = std::make_shared<FrameMemory>(64 << 20);

    // A clip of a real file.
    ClipRef filmedClip(const std::string& name, ClipType type) {
        auto c = clip(name, 4, type);
        MediaFixtureSpec spec;
        spec.durationSeconds = 4;
        spec.steadyBFrames = true;
        writeMediaFixture(c->file()->path(), spec);
        return c;
    }
    static void place(const ClipRef& c, InterestType type, double seconds) {
        c->interestPoint(type)->setManualLocationSeconds(seconds);
    }
    bool remembered(const ClipRef& c, double seconds) {
        const auto key = FrameMemory::keyFor(c->file()->path(), TrimmerVM::pickerFrameSize());
        return key && memory->has(*key, seconds, 0.1);
    }
};

TEST_F(PickerFramePrefetchTest, EachPointsTimeAndItsLaterFrameInsideTheClip) {
    auto freefall = clip("GX010001.MP4", 10, ClipType::freefall);
    place(freefall, InterestType::exit, 7.0);
    place(freefall, InterestType::opening, 9.0); // its later frame is past the end; 9 s is asked once
    auto landing = clip("GX010002.MP4", 10, ClipType::landing);
    place(landing, InterestType::landing, 1.0 / 7);
    auto canopy = clip("GX010003.MP4", 10, ClipType::canopy); // no points
    auto empty = clip("GX010004.MP4", 0, ClipType::freefall);   // no duration

    const auto requests = PickerFramePrefetch::requestsFor({freefall, canopy, landing, empty});
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].file, freefall->file()->path());
    EXPECT_EQ(requests[0].seconds, (std::vector<double>{7.0, 9.0}));
    EXPECT_EQ(requests[1].file, landing->file()->path());
    EXPECT_EQ(requests[1].seconds, (std::vector<double>{17.0 / 120})); // at timescale 120, as the picker asks
}

// The frames made ahead are those the pickers ask for, and a picker then finds them without decoding; a file that
// does not open is passed over.
TEST_F(PickerFramePrefetchTest, PickersFindTheFramesMadeAheadWithoutDecoding) {
    auto freefall = filmedClip("GX010011.MP4", ClipType::freefall);
    auto landing = filmedClip("GX010012.MP4", ClipType::landing);
    auto broken = clip("GX010013.MP4", 4, ClipType::landing); // not a movie
    place(freefall, InterestType::exit, 0.6);
    place(freefall, InterestType::opening, 1.2);
    place(landing, InterestType::landing, 2.5);
    PickerFramePrefetch ahead(PickerFramePrefetch::requestsFor({broken, freefall, landing}),
                              TrimmerVM::pickerFrameSize(), memory, PickerFramePrefetch::Priority::normal);
    ASSERT_TRUE(spinUntil([&] { return ahead.finished(); }));
    for (double t : {0.6, 2.6, 1.2, 3.7})
        EXPECT_TRUE(remembered(freefall, t)) << t;
    EXPECT_TRUE(remembered(landing, 2.5));

    Thumbnailer picker(freefall->file()->path(), TrimmerVM::pickerFrameSize(), freefall->duration(), false);
    picker.setTolerance(0.1);
    picker.setMemory(*memory);
    for (double t : {0.6, 2.6, 3.7}) {
        const auto frame = picker.image(MediaTime::seconds(t, 120));
        ASSERT_TRUE(frame);
        EXPECT_NEAR(double(readFrameStamp(*frame)), t * 30, 3);
    }
    EXPECT_EQ(picker.grabberStats()->decodedFrames, 0);
}

// The threads of this process at the idle policy.
int idleThreads() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        n += sched_getscheduler(std::stoi(task.path().filename().string())) == SCHED_IDLE;
    return n;
}

// The application's end leaves no thread at idle priority behind, so the process is not torn down at that
// priority (beside busy cores that took minutes); the frames made ahead go on working after it.
TEST_F(PickerFramePrefetchTest, TheApplicationsEndLeavesNoIdleThread) {
    auto freefall = filmedClip("GX010021.MP4", ClipType::freefall);
    place(freefall, InterestType::exit, 0.6);
    place(freefall, InterestType::opening, 3.0);
    const int before = idleThreads();
    {
        PickerFramePrefetch ahead(PickerFramePrefetch::requestsFor({freefall}), TrimmerVM::pickerFrameSize(), memory);
        // Its thread is at idle priority from its start on (and may have ended its work already).
        ASSERT_TRUE(spinUntil([&] { return idleThreads() > before || ahead.finished(); }));
    }
    PickerFramePrefetch::stopAll();
    EXPECT_EQ(idleThreads(), before);

    PickerFramePrefetch again(PickerFramePrefetch::requestsFor({freefall}), TrimmerVM::pickerFrameSize(), memory,
                              PickerFramePrefetch::Priority::normal);
    ASSERT_TRUE(spinUntil([&] { return again.finished(); }));
    EXPECT_TRUE(remembered(freefall, 0.6));
}

} // namespace
} // namespace vlm::test
