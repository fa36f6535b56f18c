// The port of a URL at the ends of the port range: a number outside it is no port.
#include "net/Url.h"

#include <gtest/gtest.h>

namespace vexmora {
namespace {

TEST(UrlPortRange, TopOfTheRangeAndPastIt) {
    struct Case {
        const char* url;
        int port;
    } const cases[] = {
        {"http://h:65535/", 65535},
        {"http://h:65536/", 0},
        {"https://h:1/", 1},
        {"http://h:0/", 0},
        {"http://h:99999999999/", 0}, // beyond int: clamped, still out
                                      // of range
        {"http://h:-1/", 0},
        {"http://h:00080/x", 80},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlPort(c.url), c.port) << c.url;
    }
}

} // namespace
} // namespace vexmora
