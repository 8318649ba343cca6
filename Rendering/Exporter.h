// A video exporter of the render service: writes one movie to a path, reporting progress (0 to 1, on the main
// thread), and can be cancelled from any thread.
#pragma once

#include <QCoroTask>

#include <filesystem>
#include <functional>

namespace vlm {

class Exporter {
public:
    using ProgressHandler = std::function<void(float)>;

    virtual ~Exporter() = default;
    // Returns when the movie is written; throws the export's error or CancellationError.
    virtual QCoro::Task<void> exportTo(std::filesystem::path output, ProgressHandler progress) = 0;
    virtual void cancel() = 0;
};

} // namespace vlm
