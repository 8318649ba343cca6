#include "LocalMediaServer/ConnectionTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace vlm::http {
namespace {

// Which connections the table closes to make room, and when it refuses.
TEST(ConnectionTable, IdleConnectionsGiveWayAndBusyOnesNever) {
    ConnectionTable table({4, 3});
    std::vector<std::string> closed;
    const auto admit = [&](const std::string& address, const std::string& name) {
        return table.admit(address, [&closed, name] { closed.push_back(name); });
    };
    auto a1 = admit("10.0.0.1", "a1"), a2 = admit("10.0.0.1", "a2"), a3 = admit("10.0.0.1", "a3");
    ASSERT_TRUE(a1 && a2 && a3);
    a1->busy = true;
    // A peer at its share makes room among its own connections: its oldest idle one.
    auto a4 = admit("10.0.0.1", "a4");
    EXPECT_TRUE(a4);
    EXPECT_EQ(closed, (std::vector<std::string>{"a2"}));
    EXPECT_EQ(table.count("10.0.0.1"), 3u);
    auto b1 = admit("10.0.0.2", "b1");
    ASSERT_TRUE(b1);
    EXPECT_EQ(table.size(), 4u);
    // Full: the peer holding the most gives way, its oldest idle connection first.
    auto c1 = admit("10.0.0.3", "c1");
    EXPECT_TRUE(c1);
    EXPECT_EQ(closed, (std::vector<std::string>{"a2", "a3"}));
    EXPECT_EQ(table.count("10.0.0.1"), 2u);
    // A released connection is not counted twice, nor one that was shed.
    table.release(a2);
    table.release(b1);
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.count("10.0.0.2"), 0u);
    // With every connection busy there is no room.
    auto d1 = admit("10.0.0.4", "d1");
    ASSERT_TRUE(d1);
    for (const auto& entry : {a1, a4, c1, d1})
        entry->busy = true;
    EXPECT_FALSE(admit("10.0.0.5", "e1"));
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(closed.size(), 2u);
}

TEST(ConnectionTable, PeersBehindTheRelayCountUnderTheirOwnAddress) {
    EXPECT_EQ(peerAddressText("::ffff:192.168.1.7"), "192.168.1.7");
    EXPECT_EQ(peerAddressText("fe80::1"), "fe80::1");
    relayedPeers::add(40001, "192.168.1.7");
    EXPECT_EQ(countedAddress("::ffff:127.0.0.1", 40001), "192.168.1.7");
    EXPECT_EQ(countedAddress("::ffff:127.0.0.1", 40002), "127.0.0.1");
    // Only a loopback connection can stand for a relayed peer.
    EXPECT_EQ(countedAddress("::ffff:192.168.1.9", 40001), "192.168.1.9");
    relayedPeers::remove(40001);
    EXPECT_EQ(countedAddress("::ffff:127.0.0.1", 40001), "127.0.0.1");
}

} // namespace
} // namespace vlm::http
