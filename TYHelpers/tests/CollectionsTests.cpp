#include "TYHelpers/Collections.h"

#include <gtest/gtest.h>

#include <list>
#include <stdexcept>

using namespace vlm;

TEST(Collections, ListMutations) {
    std::vector<int> list{1, 2};
    EXPECT_EQ(safeRemoveFirst(list), 1);
    EXPECT_EQ(list, std::vector<int>{2});
    std::vector<int> empty;
    EXPECT_EQ(safeRemoveFirst(empty), std::nullopt);

    std::vector<int> a{1, 2, 3, 2};
    removeElement(a, 2);
    EXPECT_EQ(a, (std::vector<int>{1, 3, 2}));
    std::vector<int> b{1, 2, 3, 2};
    removeElements(b, {2, 3});
    EXPECT_EQ(b, std::vector<int>{1});
    auto u = unique(std::vector<int>{1, 1, 2});
    std::sort(u.begin(), u.end());
    EXPECT_EQ(u, (std::vector<int>{1, 2}));
}

TEST(Collections, FinderOrder) {
    EXPECT_EQ(sortedFinderwise({"file2", "File10", "file1"}), (std::vector<std::string>{"file1", "file2", "File10"}));
    EXPECT_EQ(sortedFinderwise({"b", "A", "a"}), (std::vector<std::string>{"A", "a", "b"})) << "equal keep order";
}

TEST(Collections, SafeAccessClipClampAndMembership) {
    const std::vector<int> three{1, 2, 3};
    EXPECT_EQ(safeAt(three, 3), std::nullopt);
    EXPECT_EQ(safeAt(three, -1), std::nullopt);
    EXPECT_EQ(safeAt(three, 2), 3);
    EXPECT_EQ(safeAt(std::list<int>{4, 5}, 1), 5);
    EXPECT_EQ(clipped(three, 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(clipped(three, 5), three);
    EXPECT_TRUE(clipped(three, 0).empty());
    EXPECT_EQ(clamped(12, 0, 10), 10);
    EXPECT_EQ(clamped(-3, 0, 10), 0);
    EXPECT_EQ(clamped(5, 0, 10), 5);
    EXPECT_TRUE(isIn(std::string("b"), std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(isIn(std::string("b"), std::vector<std::string>{}));
}

TEST(Collections, TypeErasedValues) {
    EXPECT_EQ(anyString(std::any(std::string("x"))), "x");
    EXPECT_EQ(anyString(std::any(3)), std::nullopt);
    EXPECT_EQ(anyInt(std::any(3)), 3);
    EXPECT_EQ(anyInt(std::any(std::string("3"))), std::nullopt);
    EXPECT_EQ(anyString(QVariant(QString("q"))), "q");
    EXPECT_EQ(anyInt(QVariant(QString("1"))), std::nullopt);
}

TEST(Collections, Results) {
    const auto error = std::make_exception_ptr(std::runtime_error("boom"));
    const auto failed = Result<int>::failure(error);
    EXPECT_TRUE(failed.isFailure());
    EXPECT_FALSE(failed.successValue());
    EXPECT_EQ(failed.failureValue(), error);
    const auto v = failed.voidResult();
    EXPECT_TRUE(v.isFailure());
    EXPECT_EQ(v.failureValue(), error);
    const auto ok = Result<int>::success(4);
    EXPECT_EQ(ok.successValue(), 4);
    EXPECT_FALSE(ok.failureValue());
    EXPECT_TRUE(ok.voidResult().isSuccess());
}
