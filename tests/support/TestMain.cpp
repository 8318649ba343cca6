#include "TYHelpers/Dependencies.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // GUI-free Qt application: coroutines resume and queued calls run on its event loop.
    QCoreApplication app(argc, argv);
    vlm::Dependencies::setContext(vlm::DependencyContext::test);
    // By the time a death test runs, earlier tests have left worker threads (clip and log workers): a plain
    // fork can inherit a lock one of them held and hang. The child starts the program afresh instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
