#pragma once

#include "platform/UrlOpener.h"

namespace vexmora::platform {

// Opens an address with the desktop's handler for its scheme (xdg-open and the like).
class QtUrlOpener : public UrlOpener {
public:
    void Open(const Text& address) override;
};

} // namespace vexmora::platform
