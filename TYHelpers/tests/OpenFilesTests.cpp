#include "TYHelpers/OpenFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace vlm {
namespace {

// Started with Debian's soft limit of 1,024, a program goes up to the hard limit.
TEST(OpenFiles, TheSoftLimitIsRaisedToTheHardLimit) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max <= 1024)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    rlimit low = old;
    low.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(openFileLimit(), 1024u);
    const auto raised = raiseOpenFileLimit();
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, old.rlim_max);
    EXPECT_EQ(raised, openFileLimit());
    EXPECT_GT(raised, 1024u);
    ::setrlimit(RLIMIT_NOFILE, &old);
}

} // namespace
} // namespace vlm
