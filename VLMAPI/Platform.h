// The two short texts with which the program tells the web service which build is talking and on which
// system: "linux:<short version>:<version>" and "linux:<os-release ID>:<VERSION_ID with ':' for '.'>".
// Each is worked out once per process.
#pragma once

#include "TYHelpers/Bundle.h"

#include <string>

namespace vlm {

struct Platform {
    static const std::string& identifier();
    static const std::string& osVersion();

    // "linux", then the short version and the version when they are text, joined with ':'.
    static std::string identifierFor(const Bundle& bundle);
    // From the text of /etc/os-release; "linux" alone when it names nothing.
    static std::string osVersionFor(const std::string& osRelease);
};

} // namespace vlm
