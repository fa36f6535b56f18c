// The simulator's names and fixed paths, the same for the servers and for a client of them.
#include <algorithm>
#include <cctype>
#include <string>

#include "tools/satsim/SatelliteSimulator.h"

namespace vexmora::satsim {

namespace {

// Compares case-insensitively, as HTTP header names are compared; the lengths are checked first,
// so std::equal never reads past the end of b.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// There is no default case, so a compiler can flag an enumerator left out; a value outside the
// enum falls through to "?".
const char* EndpointName(Endpoint endpoint) {
    switch (endpoint) {
    case Endpoint::Fy4aImage:
        return "fy4a-image";
    case Endpoint::Fy4aQuery:
        return "fy4a-query";
    case Endpoint::Fy4aTile:
        return "fy4a-tile";
    case Endpoint::Himawari:
        return "himawari";
    case Endpoint::Site:
        return "site";
    case Endpoint::HimawariMirror:
        return "himawari-mirror";
    case Endpoint::Fy4bImage:
        return "fy4b-image";
    }
    return "?";
}

const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::Down:
        return "down";
    case Fault::EmptyBody:
        return "empty";
    case Fault::ErrorPage:
        return "error-page";
    case Fault::GarbageImage:
        return "garbage-image";
    case Fault::MissingMarkers:
        return "missing-markers";
    case Fault::BadTile:
        return "bad-tile";
    case Fault::Slow:
        return "slow";
    case Fault::Forbidden:
        return "forbidden";
    case Fault::Hang:
        return "hang";
    case Fault::NotFound:
        return "not-found";
    }
    return "?";
}

// This is the case-sensitive inverse of EndpointName: "himawari" parses and "Himawari" does not.
// out is left untouched on failure.
bool ParseEndpoint(const std::string& name, Endpoint& out) {
    for (Endpoint endpoint : kAllEndpoints) {
        if (name == EndpointName(endpoint)) {
            out = endpoint;
            return true;
        }
    }
    return false;
}

bool ParseFault(const std::string& name, Fault& out) {
    // The faults are listed by hand, so a fault left out of this list can still be named by
    // FaultName but can never be parsed.
    for (Fault fault : {Fault::Down, Fault::EmptyBody, Fault::ErrorPage, Fault::GarbageImage,
                        Fault::MissingMarkers, Fault::BadTile, Fault::Slow, Fault::Forbidden,
                        Fault::Hang, Fault::NotFound}) {
        if (name == FaultName(fault)) {
            out = fault;
            return true;
        }
    }
    return false;
}

// Returns the first match in the sorted list, or an empty string when none matches, which cannot
// be told apart from a header sent empty.
std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (SameName(key, name)) {
            return value;
        }
    }
    return {};
}

// These are fixed paths, the same for the servers and for a client, so both agree on where the
// thumbnail and the list live.
const char* SatelliteSimulator::Fy4bThumbnailPath() {
    return "/CLOUDIMAGE/FY4B/AGRI/THUMBNAIL/FY4B_AGRI_DISK_GCLR.jpg";
}

const char* SatelliteSimulator::Fy4bListPath() {
    return "/PORTAL/NSMC/XML/FY4B/FY4B_AGRI_IMG_DISK_GCLR_NOM.xml";
}

} // namespace vexmora::satsim
