#pragma once

#include <string>

#include "tools/satsim/SatelliteSimulator.h"

// The forms a running simulator's control channel (the site server's /satsim/... requests)
// speaks, shared by the simulator and the client that drives it from another process.
namespace vexmora::satsim {

// "absolute", "protocol-relative", "relative", "shuffled", "empty", "stale", "other-host",
// "bad-time"; "small", "large", "cut".
const char* Fy4bListName(Fy4bList list);
const char* Fy4bPictureName(Fy4bPicture picture);
bool ParseFy4bList(const std::string& name, Fy4bList& out);
bool ParseFy4bPicture(const std::string& name, Fy4bPicture& out);

// One request as one line of JSON (no line end): {"time":<ms since 1970>,"endpoint":"...",
// "method":"...","target":"...","headers":[["name","value"],...]}. Every byte below 0x20 or
// above 0x7E is written as its own \u00XX escape, so that bytes which are not UTF-8 (GBK in
// a URL) come back unchanged.
std::string RequestJson(const RecordedRequest& request);
// Reads a line RequestJson wrote; false for anything else.
bool ParseRequestJson(const std::string& line, RecordedRequest& out);

// %XX for every byte but letters, digits and "-._~", for query values.
std::string QueryEscaped(const std::string& value);

} // namespace vexmora::satsim
