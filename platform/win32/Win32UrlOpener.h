#pragma once

#include "platform/UrlOpener.h"

namespace vexmora::platform {

// Opens an address with ShellExecuteW "open": the default browser for web addresses.
class Win32UrlOpener : public UrlOpener {
public:
    void Open(const Text& address) override;
};

} // namespace vexmora::platform
