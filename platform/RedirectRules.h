#pragma once

#include <string>
#include <string_view>
#include <vector>

// What both transports do alike when they follow a redirect themselves: which answers are
// followed, where they lead, and what the next request keeps of the caller's.
namespace vexmora::platform {

// 301, 302, 303, 307 and 308.
bool IsFollowedRedirect(int status);

// The value of the first Location line of a raw header block (CR LF lines), without
// surrounding blanks; empty when there is none.
std::string RedirectLocation(std::string_view rawHeaders);

// ASCII letters compared without case, as host and header names are.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Turns the request of one hop into the next one's, apart from its address. Across origins the
// caller's Cookie, Referer and Authorization lines stay behind: they belong to the host asked.
// As browsers do, a 303 always, and a 301 or 302 after a POST, continue as a GET without the
// body and its Content-Type. Returns false when the body is dropped.
bool FollowRedirect(int status, bool sameOrigin, std::string& method,
                    std::vector<std::string>& headerLines);

} // namespace vexmora::platform
