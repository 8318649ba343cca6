#include "Velmora/Features/Settings/OverrideImageProcessSheet.h"

#include "VLMHelpers/Defaults.h"

namespace vlm {

namespace {

ImageRenderConfig startingDefault(const Project& project) {
    const auto& stills = project.stillsSources();
    // Still-camera photos come out of the camera finished; the application's values are for video frames.
    if (stills && stills->source())
        return ImageRenderConfig::neutral();
    return Defaults::currentImageRenderConfig<ImageRenderConfig>();
}

} // namespace

OverrideImageProcessSheet::OverrideImageProcessSheet(std::shared_ptr<PhotoViewerVM> photos,
                                                     PhotoViewerVM::Samples samples, QObject* parent)
    : QObject(parent), m_photos(std::move(photos)), m_default(startingDefault(*m_photos->project())) {
    const auto& own = m_photos->project()->overrideProcessingSettings();
    auto [bright, dull] = std::move(samples);
    // Parented, so that QML never takes it for its own.
    m_vm = std::make_unique<OverrideImageProcessVM>(own ? *own : m_default, std::move(bright), std::move(dull), this);
}

OverrideImageProcessSheet::~OverrideImageProcessSheet() = default;

void OverrideImageProcessSheet::save() {
    const auto& edited = m_vm->overrideConfig();
    m_photos->saveProcessingOverride(edited == m_default ? std::nullopt : std::optional<ImageRenderConfig>(edited));
}

} // namespace vlm
