/*
 * Checks the test fixtures themselves: temporary folders, a free UDP port, and environment
 * variables that go back to their earlier value. The results are looked up outside the fixture
 * objects, on disk, at a socket or through getenv. The scoped fixtures are looked at again after
 * their block has ended, since the cleanup is half of what they promise.
 */
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

TEST(FixturesTest, TempDirIsFreshPerObjectAndRemovedWithItsContent) {
    std::filesystem::path kept;
    {
        CTempDir a, b;
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_NE(a.Path().filename().string().find("FixturesTest-TempDir"), std::string::npos);
        std::filesystem::create_directory(a.File("sub"));
        std::ofstream(a.Path() / "sub" / "f.twb") << "x";
        // Copied out because a is gone when the check runs. The folder holds sub/f.twb by then, so
        // removing it has to be recursive.
        kept = a.Path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(FixturesTest, FreeUdpPortCanBeBoundOnLoopback) {
    const uint16_t port = FreeUdpPort();
    ASSERT_NE(port, 0);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST(FixturesTest, EnvironmentIsRestored) {
    ::unsetenv("ZEI_BROADCAST_ADDR");
    {
        CLoopbackBroadcast broadcast;
        EXPECT_EQ(std::getenv("ZEI_BROADCAST_ADDR"), broadcast.Address());
        // rfind from position 0 can match only at the start, so this tests the prefix and leaves
        // the port open.
        EXPECT_EQ(broadcast.Address().rfind("127.255.255.255:", 0), 0u);
        {
            CScopedEnv inner("ZEI_BROADCAST_ADDR", "127.255.255.255:1");
            EXPECT_STREQ(std::getenv("ZEI_BROADCAST_ADDR"), "127.255.255.255:1");
        }
        // The inner scope gives back the outer value, not an unset variable.
        EXPECT_EQ(std::getenv("ZEI_BROADCAST_ADDR"), broadcast.Address());
    }
    EXPECT_EQ(std::getenv("ZEI_BROADCAST_ADDR"), nullptr);
}

} // namespace
