// The photo processing sheet of one project, opened from the Review column's photos tab: edits a copy of the
// project's own photo values (or, without them, of the values its photos use now: neutral for still-camera
// photos, else the application's), and on Save hands the result to the photo viewer, which stores it in the
// project and processes the photos again. Values equal to that start store no override. Main thread.
#pragma once

#include "RenderTypes/ImageRenderConfig.h"
#include "Velmora/Features/PhotoViewer/PhotoViewerVM.h"
#include "Velmora/Features/Settings/ProcessVM.h"

#include <QObject>

#include <memory>

namespace vlm {

class OverrideImageProcessSheet : public QObject {
    Q_OBJECT
    Q_PROPERTY(vlm::VideoProcessVM* vm READ vm CONSTANT)

public:
    // `samples`: the viewer's sample stills, the examples (none: the built-in pictures).
    OverrideImageProcessSheet(std::shared_ptr<PhotoViewerVM> photos, PhotoViewerVM::Samples samples,
                              QObject* parent = nullptr);
    ~OverrideImageProcessSheet() override;

    OverrideImageProcessVM* vm() const { return m_vm.get(); }
    const ImageRenderConfig& defaultRenderConfig() const { return m_default; }
    void save();

private:
    std::shared_ptr<PhotoViewerVM> m_photos;
    ImageRenderConfig m_default;
    std::unique_ptr<OverrideImageProcessVM> m_vm;
};

} // namespace vlm
