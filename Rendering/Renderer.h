// One render: a composition built for rendering becomes one MP4 file. Decides whether colour adjustment runs,
// checks and empties the output path, runs the export behind a seam (today the compositor and audio mixer
// through exportMovie; the writer's hidden temporary file is renamed only when complete, so a failed or
// cancelled render leaves nothing at the output path), checks that the file exists and logs a failure report
// before passing an error on. Output paths may be confined to a folder: a path outside it, or a directory at
// the path, is refused and never removed. render() runs on the calling thread; cancel() may come from any.
#pragma once

#include "ImageProcessing/ImageProcessorProtocol.h"
#include "TYHelpers/Cancellation.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

class Composition;
struct ImageRenderConfig;

class Renderer {
public:
    using Progress = std::function<void(float)>;
    // The export itself: writes the composition's movie to `output` (through a temporary name), reports
    // progress, stops with CancellationError when `token` is cancelled.
    using Export = std::function<void(Composition& composition, std::shared_ptr<const ImageProcessorProtocol> processor,
                                      const std::filesystem::path& output, const Progress& progress, CancellationToken token)>;

    // A refused output path (outside the allowed folder, or a directory).
    class OutputRefused : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // `exporter` empty: compositionExport.
    Renderer(std::string label, std::shared_ptr<Composition> composition, Export exporter = {});

    // Output paths must lie inside `folder`; missing parent folders are created only then.
    void confineOutputTo(std::filesystem::path folder) { m_allowedFolder = std::move(folder); }

    // Throws CancellationError, OutputRefused, the export's errors or RendererFail::outputRenderNotCreated.
    void render(const std::filesystem::path& output, const Progress& progress, CancellationToken token = {});
    void cancel();

    const std::string& label() const { return m_label; }

    static bool hasColourAdjustment(const ImageRenderConfig& config);
    // The plain export: compositor and mixer of the built composition, colour-adjusted frames inside the
    // composition's colour-processable range, the render format's encoder settings.
    static void compositionExport(Composition& composition, std::shared_ptr<const ImageProcessorProtocol> processor,
                                  const std::filesystem::path& output, const Progress& progress, CancellationToken token);
    // Lines of the log report of a failed render.
    static std::string failureReport(const std::string& label, const std::filesystem::path& output, bool colourAdjustment);

private:
    void prepareOutput(const std::filesystem::path& output) const;

    std::string m_label;
    std::shared_ptr<Composition> m_composition;
    Export m_export;
    std::optional<std::filesystem::path> m_allowedFolder;
    CancellationSource m_cancel;
};

} // namespace vlm
