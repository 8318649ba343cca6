// A test with the stand-in web service running, the test clock at noon UTC on 1 May 2024, a signed-in
// placeholder key and the endpoint table pointed at the stand-in.
#pragma once

#include "TYHelpers/Dependencies.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/TokenProvider.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebService/StandInRoutes.h"

#include <gtest/gtest.h>

#include <optional>

namespace vlm::test {

inline constexpr std::chrono::seconds kNoonFirstOfMay{1714564800}; // 2024-05-01T12:00:00Z

class StandInTest : public ::testing::Test {
protected:
    StandInTest() {
        server.start();
        server.requireAuthorization("1234");
        QUrl root(QString::fromStdString(server.baseUrl()));
        endpointsOverride.emplace(std::make_shared<const Endpoints>(TestingServerLocationProvider(root, root)));
    }
    ~StandInTest() override { server.stop(); }

    // Waits until work started in the background (timer ticks, key changes) let go of the object, so nothing
    // of this test reaches the next one.
    template <class T>
    static bool settled(const std::shared_ptr<T>& object) {
        return spinUntil([&] { return object.use_count() == 1; });
    }

    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(TestClock::TimePoint(kNoonFirstOfMay));
    Dependencies::Override<ClockKey> clockOverride{clock};
    std::shared_ptr<DummyTokenProvider> tokens = std::make_shared<DummyTokenProvider>(std::string("1234"));
    Dependencies::Override<TokenProviderKey> tokenOverride{tokens};
    WebService server;
    std::optional<Dependencies::Override<EndpointsKey>> endpointsOverride;
    LogCapture log;
};

} // namespace vlm::test
