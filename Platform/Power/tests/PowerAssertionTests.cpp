#include "Platform/Power/PowerAssertion.h"

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vlm {
namespace {

// With no system bus reachable, no lock is held.
TEST(LogindPowerAssertion, NoBusHoldsNothing) {
    const auto saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    test::TempDir dir;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=") + QByteArray::fromStdString((dir / "none").string()));
    QProcess child; // the bus address is read once per process: ask a fresh one
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=LogindPowerAssertionChild.*"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    if (saved.isNull())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
}

TEST(LogindPowerAssertionChild, DISABLED_NoBus) {
    LogindPowerAssertion power;
    EXPECT_EQ(power.preventIdleSleep("VLM test"), nullptr);
}

} // namespace
} // namespace vlm
