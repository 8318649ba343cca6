#include "Velmora/Models/Uploads/ProjectUpload.h"

#include "Platform/Log/Log.h"

#include <algorithm>

namespace vlm {

ProjectUpload::ProjectUpload(ProjectRef project, JumpUploadEntry entry)
    : m_project(std::move(project)), m_entry(std::move(entry)) {}

std::string ProjectUpload::key() const { return "project " + m_project->id().toString(QUuid::WithoutBraces).toStdString(); }

QCoro::Task<void> ProjectUpload::upload(UploadManager&, CancellationToken token) {
    token.throwIfCancelled();
    const auto id = m_project->id().toString(QUuid::WithoutBraces).toStdString();
    if (!m_project->approved()) {
        VLM_LOGI("Not uploading project " + id + " - it is no longer approved");
        co_return;
    }
    if (!m_project->uploadStep()) {
        VLM_LOGE("No video upload step for project " + id);
        throw NoVideoUploadStep();
    }
    auto uploading = m_entry(m_project, token);
    co_await std::move(uploading);
}

ProjectRef nextProjectToUpload(const std::vector<ProjectRef>& projects) {
    std::vector<ProjectRef> byAge;
    for (const auto& p : projects)
        if (p && p->approved())
            byAge.push_back(p);
    std::stable_sort(byAge.begin(), byAge.end(),
                     [](const ProjectRef& a, const ProjectRef& b) { return a->created() < b->created(); });
    for (const auto& p : byAge) {
        const auto* step = p->uploadStep();
        if (step && step->status().kind() == StepStatus::Case::waitingForUpload)
            return p;
    }
    return nullptr;
}

UploadSources::Finder projectFinder(std::function<std::vector<ProjectRef>()> projects, JumpUploadEntry entry) {
    return [projects = std::move(projects), entry = std::move(entry)]() -> QCoro::Task<std::shared_ptr<Uploadable>> {
        auto next = nextProjectToUpload(projects());
        if (!next)
            co_return std::shared_ptr<Uploadable>{};
        co_return std::make_shared<ProjectUpload>(std::move(next), entry);
    };
}

} // namespace vlm
