#include "TYHelpers/Dependencies.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // GUI-free Qt application: coroutines resume and queued calls run on its event loop.
    QCoreApplication app(argc, argv);
    vlm::Dependencies::setContext(vlm::DependencyContext::test);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
