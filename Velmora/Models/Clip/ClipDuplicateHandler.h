// The object that duplicates and removes clips for the editor: a project's video sources and each source.
#pragma once

#include <QCoroTask>

#include <memory>

namespace vlm {

class Clip;

// How a clip came into its source: the import conversion, the editor's duplicate actions, or a file added
// later.
enum class ClipDuplicateType { regular, manual, generated, imported };

class ClipDuplicateHandler {
public:
    virtual ~ClipDuplicateHandler() = default;
    // The new clip, or none when the clip is not held here.
    virtual QCoro::Task<std::shared_ptr<Clip>> duplicate(std::shared_ptr<Clip> clip, ClipDuplicateType kind) = 0;
    virtual void remove(const std::shared_ptr<Clip>& clip) = 0;
};

} // namespace vlm
