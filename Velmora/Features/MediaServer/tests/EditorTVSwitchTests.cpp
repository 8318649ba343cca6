// The editor's TV switch against the application's local media server: the project file keeps it and the
// server's jump list follows it at the next request.
#include "VLMHelpers/Defaults.h"
#include "LocalMediaServer/BonjourPublisher.h"
#include "Velmora/Features/Editor/ProjectEditorVM.h"
#include "Velmora/Features/MediaServer/MediaServerHost.h"
#include "Velmora/Features/MediaServer/tests/Curl.h"
#include "Velmora/Features/MediaServer/tests/ServableJump.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

// A port the system found free just now (the server moves up from it if another program took it since).
std::uint16_t freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, 0) ? std::uint16_t(probe.serverPort()) : 0;
}

// The editor's TV switch: the jump leaves the server's list at the next request and comes back when switched
// on again; the project file keeps the switch. A booking that forbids the display leaves the switch alone.
TEST(MediaServerHostTest, TheEditorsTVSwitchIsSavedAndTheJumpListFollowsItAtOnce) {
    if (!haveCurl())
        GTEST_SKIP() << "curl is not installed";
    ShellEnv env;
    const auto jump = servableJump(env, "Ana Example");
    auto projects = std::make_shared<ProjectListVM>();
    projects->setMainWindowVM(&env.window);
    projects->setProjects({jump});
    MediaServerHost::Options options;
    options.basePort = freePort();
    options.tlsBasePort = freePort();
    options.announcer = std::make_shared<FakeServiceAnnouncer>();
    options.certificateFile = env.dir.path() / "lanCertificate.json";
    Defaults::vidServerEnabled.write(true);
    MediaServerHost host(projects, nullptr, [] { return std::vector<std::filesystem::path>{}; }, QUuid::createUuid(),
                         options);
    host.startIfEnabled();
    ASSERT_TRUE(host.port());
    const auto listed = [&] {
        const auto answer = curl(*host.port(), "/2/jumps");
        EXPECT_EQ(answer.status, "200");
        return answer.body.find("Ana Example") != std::string::npos;
    };
    ASSERT_TRUE(listed()) << "the fixture jump is served";

    ProjectEditorVM editor(jump);
    EXPECT_TRUE(editor.tvAllowed());
    EXPECT_EQ(editor.tvTip(), "Control whether video is shown on AppleTV");
    editor.toggleExcludeFromTV();
    EXPECT_TRUE(jump->manuallyExcludeFromTV());
    EXPECT_FALSE(listed());
    env.clock->advance(std::chrono::milliseconds(600));
    processEvents();
    EXPECT_EQ(nlohmann::json::parse(readText(jump->projectPath() / Project::fileName))["exclude_from_tv"], true);

    editor.toggleExcludeFromTV();
    EXPECT_FALSE(jump->manuallyExcludeFromTV());
    EXPECT_TRUE(listed());

    // Reception excluded the booking: the switch is off limits and the jump stays off the list.
    auto forbidden = *jump->booking();
    forbidden.showPublicly = false;
    jump->setBooking(forbidden);
    EXPECT_FALSE(editor.tvAllowed());
    EXPECT_EQ(editor.tvTip(), "This booking has been excluded by Reception");
    editor.toggleExcludeFromTV();
    EXPECT_FALSE(jump->manuallyExcludeFromTV());
    EXPECT_FALSE(listed());
}

} // namespace
} // namespace vlm::test
