// One render of a project: plans the render type's edit, has the render service write it into the project's
// renders folder ("<render type id>.mp4") and counts it done only when the service replied success and the file
// reads whole. Retried 5 times (10·n² s apart); from the first retry on, a failure runs the project's one-time
// media integrity scan so that the next attempt plans around damaged footage.
#pragma once

#include "DZInfo/DZInfoProvider.h"
#include "Music/MusicProvider.h"
#include "RenderTypes/RenderType.h"
#include "Velmora/Models/Pipeline/PipelineStep.h"

#include <filesystem>

namespace vlm {

class RenderStep final : public PipelineStep {
    Q_OBJECT

public:
    static constexpr double renderTimeout = 240;

    RenderStep(const std::shared_ptr<Project>& project, RenderType renderType);

    const RenderType& renderType() const { return m_renderType; }

    std::string title() const override;
    std::optional<std::string> statusText() const override;
    int maxRetries() const override { return 5; }
    std::vector<ProjectError> projectErrors() const override { return m_projectErrors; }
    bool isBlocked() const override;
    QCoro::Task<void> reset() override;
    AsyncSemaphore* semaphore() const override { return &stepSemaphores::render(); }

    // The music provider of the project's rendered information; throws projectDeallocated or noRenderedInfo.
    std::shared_ptr<MusicProvider> musicProvider() const;
    QCoro::Task<void> doRender(CancellationToken cancel);
    // The project's one-time media scan after a failed retry, with its finding logged. Never throws.
    static QCoro::Task<void> validateTracks(std::shared_ptr<Project> project);

signals:
    void projectErrorsChanged();

protected:
    QCoro::Task<void> doWork(CancellationToken cancel) override;
    std::string className() const override { return "Velmora.RenderStep"; }

private:
    static StepStatus initialStatus(const Project& project, const RenderType& renderType);
    void setProjectErrors(std::vector<ProjectError> errors);

    RenderType m_renderType;
    std::shared_ptr<DZInfoProvider> m_dzInfoProvider;
    std::vector<ProjectError> m_projectErrors;
};

} // namespace vlm
