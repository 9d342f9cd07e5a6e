// The one grammar of the broadcast destination setting, shared by the ZEI library and the workbench.
#include <gtest/gtest.h>

#include "platform/BroadcastSetting.h"
#include "support/Fixtures.h"

TEST(BroadcastSetting, OneGrammar) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t ip;
        uint16_t port;
    } cases[] = {
        {"127.255.255.255", true, 0x7FFFFFFFu, 28784},
        {"127.255.255.255:30123", true, 0x7FFFFFFFu, 30123},
        {"10.0.0.255:1", true, 0x0A0000FFu, 1},
        {"127.255.255.255:65535", true, 0x7FFFFFFFu, 65535},
        {"127.255.255.255:+30123", false, 0, 0},
        {"127.255.255.255:-1", false, 0, 0},
        {"127.255.255.255: 30123", false, 0, 0},
        {"127.255.255.255:30123 ", false, 0, 0},
        {" 127.255.255.255", false, 0, 0},
        {"127.255.255.255:", false, 0, 0},
        {"127.255.255.255:0", false, 0, 0},
        {"127.255.255.255:65536", false, 0, 0},
        {"127.255.255.255:0x7070", false, 0, 0},
        {"127.255.255.255:123456", false, 0, 0},
        {"127.255.255", false, 0, 0},
        {"127.255.255.256", false, 0, 0},
        {"localhost:30123", false, 0, 0},
        {":30123", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SBroadcastAddress a;
        EXPECT_EQ(ParseBroadcastAddress(c.text, 28784, a), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(a.ipv4, c.ip) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
    // The setting: unset or empty is the default; a value that does not parse is refused and named.
    SBroadcastAddress a;
    std::string value;
    {
        CScopedEnv unset("ZEI_BROADCAST_ADDR", "");
        EXPECT_TRUE(ReadBroadcastSetting(28784, a, &value));
        EXPECT_EQ(a.ipv4, 0xFFFFFFFFu);
        EXPECT_EQ(a.port, 28784);
    }
    {
        CScopedEnv bad("ZEI_BROADCAST_ADDR", "127.255.255.255:+30123");
        EXPECT_FALSE(ReadBroadcastSetting(28784, a, &value));
        EXPECT_EQ(value, "127.255.255.255:+30123");
    }
}
