// The stored form of one render request: name, plan, format and image configuration. The service keeps a copy
// of every job as "<name>.renderjob.json" when "VLM_CAPTURE_RENDER_DIR" names a folder, and vlm-render-job
// renders such a file again without the application.
#pragma once

#include "RenderTypes/ImageRenderConfig.h"
#include "RenderTypes/RenderPlan.h"
#include "RenderTypes/Resolution.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

class Renderer;

struct RenderJob {
    static constexpr const char* captureDirectoryVariable = "VLM_CAPTURE_RENDER_DIR";
    static constexpr const char* fileExtension = "renderjob.json";

    std::string name;
    RenderPlan renderPlan;
    RenderFormat renderFormat;
    ImageRenderConfig imageConfig;

    // The folder the variable names (relative values from the working folder); none when unset or empty.
    static std::optional<std::filesystem::path> captureDirectory();
    // Where a tool looks by default: "<XDG data home>/com.TessalySoftware.Velmora/render-jobs".
    static std::filesystem::path defaultCaptureFolder();

    // Letters, digits, "-" and the space stay, everything else becomes "_"; then ".renderjob.json".
    std::string fileName() const { return fileNameFor(name); }
    static std::string fileNameFor(const std::string& name);
    // Writes the job into the capture folder when one is asked for; logs, never throws.
    void captureIfRequested() const;

    nlohmann::json toJson() const;
    static RenderJob fromJson(const nlohmann::json& j);
    // Throws on read, parse and decode errors.
    static RenderJob load(const std::filesystem::path& file);
    // Pretty-printed with sorted keys.
    void save(const std::filesystem::path& file) const;
    // The composition built for rendering and a renderer labelled with the name.
    std::unique_ptr<Renderer> makeRenderer() const;
};

} // namespace vlm
