// The failures of an analysis run, and how they cross to the application: domain
// "com.TessalySoftware.VLM.Analyser", code 1001 plus the case's position, the case's sentence (followed by what
// was found, where there is more to say: the media layer's reason, naming the file).
#pragma once

#include "Platform/XPC/XPCError.h"

#include <stdexcept>
#include <string>

namespace vlm {

class AnalysisError : public std::runtime_error {
public:
    enum class Case {
        unableToGetValidClipDuration,
        unableToGetThumbnails,
        unableToLoadImage,
        unableToAnalyseImage,
        noFramesAnalysed,
        // The analysis was made but could not be written to its destination.
        unableToWriteAnalysis,
    };
    static constexpr const char* domain = "com.TessalySoftware.VLM.Analyser";

    explicit AnalysisError(Case c);
    // The case's sentence, ": " and `detail`.
    AnalysisError(Case c, const std::string& detail);
    Case failCase() const { return m_case; }
    long long code() const { return 1001 + static_cast<long long>(m_case); }
    static std::string description(Case c);
    XPCRemoteError nsError() const { return XPCRemoteError(domain, code(), what()); }

private:
    Case m_case;
};

} // namespace vlm
