#pragma once

// What the desktop tests share: pictures of known colours, a colour check with some slack for
// the desktops' own scaling, and the program's desktop background over the real commands.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/CommandRunner.h"
#include "platform/DesktopBackground.h"
#include "platform/ImageCodec.h"
#include "tests/support/TempDir.h"

namespace vexmora::platform::test_desktop {

struct Colour {
    std::uint8_t red, green, blue;
};

// A width x height picture whose left half is `left` and right half `right`.
inline Bytes HalvesPicture(int width, int height, Colour left, Colour right) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = x < width / 2 ? left : right;
            image.pixels.insert(image.pixels.end(), {c.blue, c.green, c.red, 255});
        }
    }
    return EncodePng(image).value();
}

inline bool Near(std::uint32_t pixel, Colour colour) {
    auto close = [](int a, int b) { return a - b < 24 && b - a < 24; };
    return close(pixel & 0xFF, colour.red) && close((pixel >> 8) & 0xFF, colour.green) &&
           close((pixel >> 16) & 0xFF, colour.blue);
}

using Variables = std::map<std::string, std::string>;

inline std::unique_ptr<DesktopBackground> RealDesktop(const Variables& variables,
                                                      const test::TempDir& dir,
                                                      std::vector<std::string>& reports,
                                                      CommandRunner* runner = nullptr) {
    DesktopBackgroundSetup setup;
    setup.runner = runner;
    setup.environment = [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    };
    setup.pictureFolder = dir.slashed() + "pictures/";
    setup.styleFile = dir.slashed() + "style";
    setup.report = [&reports](const std::string& line) { reports.push_back(line); };
    return MakeDesktopBackground(setup);
}

} // namespace vexmora::platform::test_desktop
