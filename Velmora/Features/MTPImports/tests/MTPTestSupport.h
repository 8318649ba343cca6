// A scripted camera, a test clock and a wait loop for the camera tests.
#pragma once

#include "Platform/Camera/FakeCameraDevice.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Features/MTPImports/Camera.h"
#include "Velmora/Features/MTPImports/CameraFile.h"
#include "tests/support/TestSupport.h"

#include "killhelper/CameraClips.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <functional>

namespace vlm::test {

// Spins the event loop, moving the test clock 100 ms every 32 rounds, until pred holds (60 s real at most).
inline bool waitUntil(const std::function<bool()>& pred, TestClock& clock) {
    // The limit is measured in real time, not on the test clock, so it holds however far that
    // clock has been moved.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; std::chrono::steady_clock::now() < giveUp; ++i) {
        // Checked before any event is processed, so a condition that already holds returns at once
        // and leaves the test clock where it was.
        if (pred())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The first step comes at i = 31, then at 63 and so on. The rounds in between let posted
        // work and other threads catch up before more test time passes.
        if (i % 32 == 31)
            clock.advance(std::chrono::milliseconds(100));
    }
    // The last round may have made the condition true just as the time ran out.
    return pred();
}

// Runs a task to its end on the event loop; returns its error, if any.
inline std::exception_ptr finish(QCoro::Task<void> task, TestClock& clock, bool* done = nullptr) {
    bool ended = false;
    std::exception_ptr error;
    // The lambda captures nothing and takes everything as parameters, because a coroutine keeps
    // its parameters in its own frame while captures would stay in the lambda object. The error is
    // stored before ended is set, so whoever sees ended can read it.
    auto runner = [](QCoro::Task<void> t, bool* ended, std::exception_ptr* error) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            *error = std::current_exception();
        }
        *ended = true;
    }(std::move(task), &ended, &error);
    EXPECT_TRUE(waitUntil([&] { return ended; }, clock));
    if (done)
        *done = ended;
    return error;
}

// No error gives an empty string. An exception not derived from std::exception is not caught here
// and reaches the caller.
inline std::string errorText(const std::exception_ptr& error) {
    if (!error)
        return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Puts a test clock in place for the whole test and offers a scripted device with one clip folder.
// The order is makeDevice(), addClip(), then connecting.
class CameraTest : public ::testing::Test {
protected:
    // The clock member is declared before the override, so it is already set when the override
    // takes it.
    CameraTest() : clock(std::make_shared<TestClock>()), m_clock(clock) {}

    // Replaces the device and both folder handles, so handles returned for an earlier device must
    // not be used afterwards.
    std::shared_ptr<FakeCameraDevice> makeDevice(const std::string& serial = "C3441325045678", int product = 89) {
        device = std::make_shared<FakeCameraDevice>(CameraDeviceInfo{serial, "HERO11 Black", 0x2672, product, "1:4"});
        dcim = device->addFolder("DCIM");
        gopro = device->addFolder("100GOPRO", dcim);
        return device;
    }
    // The content follows from name and size, so a test can call cameraBytes() with the same pair
    // to get the expected bytes.
    std::uint32_t addClip(const std::string& name, std::size_t size) {
        return device->addFile(name, cameraBytes(name, size), gopro);
    }
    // Connects and waits for the settled catalogue.
    void connectAndSettle() {
        camera = Camera::make(device);
        camera->connect();
        ASSERT_TRUE(waitUntil([&] { return camera->status().state == CameraStatus::State::loaded; }, *clock));
    }
    // Exact match on the name; null when the camera lists no such file.
    CameraFileRef file(const std::string& name) const {
        for (const auto& f : camera->files())
            if (f->name() == name)
                return f;
        return nullptr;
    }

    TempDir temp;
    std::shared_ptr<TestClock> clock;
    std::shared_ptr<FakeCameraDevice> device;
    std::uint32_t dcim = 0, gopro = 0;
    CameraRef camera;

private:
    Dependencies::Override<ClockKey> m_clock;
};

} // namespace vlm::test
