#include "acquire/Endpoints.h"

#include <gtest/gtest.h>

#include "acquire/CompiledEndpoints.h"

namespace vexmora {
namespace {

TEST(ServerBase, SchemeHostPortAndPathWithoutTrailingSlash) {
    struct Case {
        const char* text;
        bool base;
    };
    const Case cases[] = {
        {"http://himawari8-dl.nict.go.jp", true},
        {"https://himawari8-dl.nict.go.jp/himawari.asia", true},
        {"HTTPS://Example.COM:443/a/b", true},
        {"http://127.0.0.1:29413/himawari8", true},
        {"http://[::1]:8080", true},
        {"http://host_name", true},
        {"http://example.com/", false},  // trailing slash
        {"ftp://example.com", false},    // scheme
        {"example.com", false},          // no scheme
        {"http://", false},              // no host
        {"http://:80", false},           // no host
        {"http://example.com:", false},  // empty port
        {"http://example.com:0", false}, // port out of range
        {"http://example.com:65536", false},
        {"http://example.com:8o", false},
        {"http://user@example.com", false},
        {"http://example.com/a?b", false},
        {"http://example.com/a#b", false},
        {"http://example.com/a b", false},
        {"http://example.com/\"", false},
        {"http://exa\xB7\xFEmple.com", false}, // not ASCII
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsServerBase(c.text), c.base) << c.text;
    }
}

TEST(SplitAtSpaces, AsciiAndFullWidthSpacesButNotTheSecondByteOfACharacter) {
    EXPECT_EQ(SplitAtSpaces("  a \t b\xA1\xA1"
                            "c  "),
              (std::vector<Text>{"a", "b", "c"}));
    // "\xB0\xA1" is one character whose second byte is A1: no cut inside it.
    EXPECT_EQ(SplitAtSpaces("x\xB0\xA1\xA1\xA1y"), (std::vector<Text>{"x\xB0\xA1", "y"}));
    EXPECT_TRUE(SplitAtSpaces(" \xA1\xA1 ").empty());
}

// A build keeping the public Himawari-8 server tries the addresses the images were reported at
// after it; any other build (the simulator, a private mirror) asks its own server only.
TEST(CompiledEndpoints, HimawariListFollowsTheBuildOption) {
    const Endpoints& endpoints = CompiledEndpoints();
    const Text server = compiled::kHimawariServer;
    std::vector<Text> expected = {server + "/himawari8"};
    if (server == "http://himawari8-dl.nict.go.jp") {
        expected.insert(expected.end(), {"https://himawari8.nict.go.jp", "https://himawari.asia",
                                         "https://himawari8-dl.nict.go.jp/himawari.asia"});
    }
    EXPECT_EQ(endpoints.himawariServers, expected);
    EXPECT_EQ(endpoints.fy4aImageServers, std::vector<Text>{compiled::kFy4aImageServer});
    EXPECT_EQ(endpoints.fy4aQueryServers, std::vector<Text>{compiled::kFy4aQueryServer});
    EXPECT_EQ(endpoints.fy4aTileServers, std::vector<Text>{compiled::kFy4aTileServer});
}

// FengYun-4B is asked only where configured: by default in a build with the public FengYun-4A
// thumbnail server, never by default in a build against another one (every simulator build).
TEST(CompiledEndpoints, FengYun4bFollowsTheBuildOption) {
    const Endpoints& endpoints = CompiledEndpoints();
    const Text server = compiled::kFy4bImageServer;
    EXPECT_EQ(endpoints.fy4bImageServers,
              server.empty() ? std::vector<Text>{} : std::vector<Text>{server});
    if (Text(compiled::kFy4aImageServer) == "http://img.nsmc.org.cn") {
        EXPECT_FALSE(endpoints.fy4bImageServers.empty());
    }
}

} // namespace
} // namespace vexmora
