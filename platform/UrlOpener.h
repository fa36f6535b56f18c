#pragma once

#include "net/Text.h"

// Opening a web address with the desktop's handler for it (the default browser). Behind an
// interface so tests record what would be opened. The result is not looked at.
namespace vexmora::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // `address` is GBK.
    virtual void Open(const Text& address) = 0;
};

} // namespace vexmora::platform
