// One approval of a saved project in its own process, so that the kill test can stop it with SIGKILL at any
// moment. Usage: VelmoraProjectApproveHelper <projects folder> <project id> full|room|saves <marker folder>
// With "full", files may not grow past 64 bytes (a full disk). Once the approval is set it writes
// "<marker folder>/tried"; the approval's work (the training capture) writes "<marker folder>/captured". Then it
// runs until it is killed. With "saves" it saves the project again and again instead, writing
// "<marker folder>/saving" after the first save, until it is killed.
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/ProjectServices.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace {

using namespace vlm;

// The unwired services, with a training capture that leaves a mark.
class MarkingServices final : public ProjectServices {
public:
    explicit MarkingServices(std::filesystem::path marker) : m_marker(std::move(marker)) {}
    std::unique_ptr<ProjectProcessor> makeProcessor() override { return m_unwired.makeProcessor(); }
    std::vector<ProjectError> problems(const Project& project) override { return m_unwired.problems(project); }
    QCoro::Task<void> validateTracks(std::shared_ptr<Project> project) override {
        return m_unwired.validateTracks(std::move(project));
    }
    QCoro::Task<void> fetchOrCreateJump(std::shared_ptr<Project> project, QUuid claimId, std::string name) override {
        return m_unwired.fetchOrCreateJump(std::move(project), claimId, std::move(name));
    }
    QCoro::Task<void> destroyJump(QUuid claimId, std::optional<std::string> customer) override {
        return m_unwired.destroyJump(claimId, std::move(customer));
    }
    QCoro::Task<void> updateJump(QUuid claimId, bool favourite, std::optional<std::string> comment) override {
        return m_unwired.updateJump(claimId, favourite, std::move(comment));
    }
    void captureTraining(std::shared_ptr<Project>) override { std::ofstream(m_marker / "captured") << "1"; }

private:
    std::filesystem::path m_marker;
    UnwiredProjectServices m_unwired;
};

} // namespace

constexpr const char* kUsage =
    "usage: VelmoraProjectApproveHelper <projects folder> <project id> full|room|saves <marker folder>";

int main(int argc, char** argv) {
    if (const auto exit = tools::checkArguments(argc, argv, kUsage))
        return *exit;
    if (argc != 5) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::filesystem::path projects = argv[1], marker = argv[4];
    const std::string mode = argv[3];
    Dependencies::Override<ProjectFolderProviderKey> folders(std::make_shared<FixedFolderProvider>(projects));
    Dependencies::Override<ProjectServicesKey> services(std::make_shared<MarkingServices>(marker));
    auto project = Project::from(projects / argv[2]);
    if (!project)
        return 3;
    if (mode == "saves") {
        project->save();
        std::ofstream(marker / "saving") << "1";
        for (;;)
            project->save();
    }
    if (mode == "full") {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    project->setApproved(true);
    std::ofstream(marker / "tried") << "1";
    return app.exec();
}
