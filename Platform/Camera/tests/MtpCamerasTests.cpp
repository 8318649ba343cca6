/*
 * Checks the live scan and its busy message without needing a camera, then runs the scripted
 * camera through its faults. The last test uses one device throughout, so its steps depend on the
 * files and faults set before them.
 */
#include "Platform/Camera/FakeCameraDevice.h"
#include "Platform/Camera/MtpCameras.h"

#include <gtest/gtest.h>

namespace vlm {

// No camera is attached on a build machine: the scan must come back without devices and without crashing;
// anything it could not open is described in a sentence.
TEST(MtpCameras, ScanRunsWithoutDevices) {
    const auto scan = scanMtpCameras(0x2672);
    for (const auto& problem : scan.problems)
        EXPECT_FALSE(problem.empty());
    for (const auto& device : scan.devices)
        EXPECT_EQ(device->info().vendorId, 0x2672);
}

TEST(MtpCameras, BusySentenceNamesTheCamera) {
    EXPECT_NE(busyCameraSentence("HERO11 Black").find("HERO11 Black is in use by another program"),
              std::string::npos);
    // An empty name must still give a readable sentence.
    EXPECT_NE(busyCameraSentence("").find("attached over USB"), std::string::npos);
}

TEST(FakeCameraDevice, FaultsAsScripted) {
    FakeCameraDevice device({"C1", "HERO11 Black", 0x2672, 89, "1:2"});
    const auto dir = device.addFolder("DCIM");
    const auto a = device.addFile("A.MP4", std::string(10000, 'a'), dir);
    const auto b = device.addFile("B.MP4", std::string(10000, 'b'), dir);
    device.failReadAt(a, 5000);
    device.truncateReads(b, 100);
    std::string got;
    auto sink = [&](const char* d, std::size_t n) { got.append(d, n); };
    EXPECT_THROW(device.readFile(a, sink), CameraDeviceError);
    // The bytes before the failure reach the sink even though the call throws.
    EXPECT_EQ(got.size(), 5000u);
    got.clear();
    // A shortened read reports success, so only the count reveals it.
    EXPECT_EQ(device.readFile(b, sink), 100u);
    device.failDelete(b);
    // The order matters: a is deleted before b is refused, and that deletion stands.
    EXPECT_THROW(device.deleteObjects({a, b}), CameraDeviceError);
    EXPECT_FALSE(device.exists(a));
    EXPECT_TRUE(device.exists(b));
    device.unplug();
    try {
        device.listObjects();
        // Reached only if the listing does not throw.
        FAIL();
    } catch (const CameraDeviceError& e) {
        EXPECT_TRUE(e.gone());
    }
}

} // namespace vlm
