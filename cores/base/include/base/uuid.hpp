// Random UUIDs (version 4, RFC 4122 variant) for the ids of imported sessions,
// live captures and capture pipes.
//
// Invariant: every text is 36 characters, lower-case hexadecimal in the
// hyphenated 8-4-4-4-12 form, with version digit 4 and variant digit 8..b.
// Any thread may call it.
#pragma once

#include <string>

namespace korvane {

// A new UUID from the system's random source: "3f2a...-4...-a...-...".
std::string random_uuid_v4();

}  // namespace korvane
