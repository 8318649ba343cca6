// The jump uploader's failures. They carry no sentence of their own: log lines show the case name.
#pragma once

#include <stdexcept>
#include <string>

namespace vlm {

class JumpUploaderFail : public std::runtime_error {
public:
    enum class Case {
        notAuthed,
        projectDeallocated,
        noBooking,
        noJump,
        noProject,
        noRenderId,
        noCameraType,
        noVideos,
        noPhotosDirectory,
        jumpNotMarkedAsUploadComplete,
        destroyFailed,
        // The fetched jump belongs to another claim than the project's (or the project has none).
        jumpDoesNotMatchProject,
        // The photos folder exists but cannot be listed: never read as "no photos".
        photosUnreadable,
    };
    explicit JumpUploaderFail(Case c) : std::runtime_error(name(c)), kind(c) {}
    static std::string name(Case c);
    Case kind;
};

} // namespace vlm
