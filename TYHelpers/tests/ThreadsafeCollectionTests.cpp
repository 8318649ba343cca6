/*
 * Checks the shared array and dictionary for what concurrent callers see, for how they treat
 * absent values, and for their JSON forms. An absent value written to the array changes nothing,
 * while in the dictionary it removes the key. Where thread timing or key order could vary the
 * result, the tests sort before comparing.
 */
#include "TYHelpers/ThreadsafeArray.h"
#include "TYHelpers/ThreadsafeDict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace vlm;

TEST(ThreadsafeArray, AppendsFromSeveralThreadsAreAllSeen) {
    auto array = std::make_shared<ThreadsafeArray<int>>(std::vector<int>{});
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([array, t] { array->append(t); });
    // Joining first means all three appends have been called before the read. Which one came first
    // is up to the scheduler, hence the sort below.
    for (auto& th : threads)
        th.join();
    std::vector<int> seen;
    std::thread([&] { seen = array->unsafeContents(); }).join();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(ThreadsafeArray, AReadSeesTheWritesCalledBeforeIt) {
    ThreadsafeArray<std::string> array({"a", "b"});
    array.append("c");
    array.set(0, "A");
    EXPECT_EQ(array.unsafeContents(), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(array[2], "c");
    // Broken preconditions: ignored writes, absent reads.
    array.set(7, "x");
    // Index 1 exists, so this checks the absent value by itself: "b" is neither removed nor
    // cleared.
    array.set(1, std::nullopt);
    EXPECT_EQ(array[7], std::nullopt);
    EXPECT_EQ(array.unsafeContents(), (std::vector<std::string>{"A", "b", "c"}));
}

TEST(ThreadsafeArray, WritesApplyInCallOrderUnderConcurrentReaders) {
    ThreadsafeArray<int> array({0});
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::size_t last = 0;
        while (!stop) {
            // Appends only make the array longer, so a size below the previous one would mean that
            // a read had returned an older state.
            auto size = array.unsafeContents().size();
            EXPECT_GE(size, last); // never goes back
            last = size;
        }
    });
    // Each pass appends i and also overwrites slot 0 with it. Starting from {0}, the end state is
    // 2000 followed by 1 to 2000, which makes 2001 elements.
    for (int i = 1; i <= 2000; ++i) {
        array.append(i);
        array.set(0, i);
    }
    stop = true;
    reader.join();
    auto contents = array.unsafeContents();
    // A fatal assertion, because the next line indexes into the vector.
    ASSERT_EQ(contents.size(), 2001u);
    EXPECT_EQ(contents[0], 2000);
    // Slot 0 holds 2000, larger than the 1 after it, so the order check has to start one element
    // later.
    EXPECT_TRUE(std::is_sorted(contents.begin() + 1, contents.end()));
}

TEST(ThreadsafeArray, JsonIsThePlainList) {
    // Unsorted on purpose: the round trip must keep the order of the elements, not just their
    // values.
    ThreadsafeArray<int> array({3, 1, 2});
    nlohmann::json j = array;
    EXPECT_EQ(j.dump(), "[3,1,2]");
    auto back = j.get<ThreadsafeArray<int>>();
    EXPECT_EQ(back.unsafeContents(), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(nlohmann::json(ThreadsafeArray<int>({})).dump(), "[]");
    EXPECT_THROW(nlohmann::json::parse(R"({"a":1})").get<ThreadsafeArray<int>>(), nlohmann::json::exception);
}

TEST(ThreadsafeDict, SetRemoveAndKeys) {
    ThreadsafeDict<std::string, int> dict({{"a", 1}});
    dict.set("b", 2);
    dict.set("missing", std::nullopt); // removing what is not there changes nothing
    dict.removeValue("nothing");
    EXPECT_EQ(dict["a"], 1);
    EXPECT_EQ(dict["b"], 2);
    EXPECT_EQ(dict["missing"], std::nullopt);
    auto keys = dict.keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    // Both ways of removing an entry are used, an absent value for "a" and removeValue for "b",
    // and together they must leave nothing.
    dict.set("a", std::nullopt);
    dict.removeValue("b");
    EXPECT_TRUE(dict.unsafeContents().empty());
}

TEST(ThreadsafeDict, JsonFollowsTheKeyType) {
    ThreadsafeDict<std::string, int> byName({{"x", 1}});
    EXPECT_EQ(nlohmann::json(byName).dump(), R"({"x":1})");
    using ByName = ThreadsafeDict<std::string, int>;
    using ByNumber = ThreadsafeDict<int, std::string>;
    using ByFlag = ThreadsafeDict<bool, int>;
    EXPECT_EQ(nlohmann::json::parse(R"({"y":2})").get<ByName>()["y"], 2);

    // JSON object keys are strings, so the number 7 is written as "7" and "8" is read back as the
    // number 8.
    ThreadsafeDict<int, std::string> byNumber({{7, "seven"}});
    EXPECT_EQ(nlohmann::json(byNumber).dump(), R"({"7":"seven"})");
    EXPECT_EQ(nlohmann::json::parse(R"({"8":"eight"})").get<ByNumber>()[8], "eight");
    // A key that is not a number fails the whole conversion instead of being skipped.
    EXPECT_THROW(nlohmann::json::parse(R"({"x8":"no"})").get<ByNumber>(),
                 nlohmann::json::exception);

    // A bool key gives neither an object nor string keys: the entry becomes a flat array, key
    // first and then its value.
    ByFlag other({{true, 1}});
    EXPECT_EQ(nlohmann::json(other).dump(), "[true,1]");
    EXPECT_EQ(nlohmann::json::parse("[false,3]").get<ByFlag>()[false], 3);
}
