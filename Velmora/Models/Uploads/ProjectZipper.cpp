/*
 * Collects a project's files into a zip and writes the lesson record next to it. run() fixes the
 * folder name, reads the entry list from the project, hands copies to a queue shared by all
 * zippers, and writes the record after the zip has finished. Errors inside that sequence end up in
 * the log, so a caller awaiting run() cannot tell success from failure by its return.
 */
#include "Velmora/Models/Uploads/ProjectZipper.h"

#include "Platform/Log/Log.h"
#include "RenderTypes/CameraType.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/JSONHelpers.h"
#include "TYHelpers/SerialQueue.h"
#include "VLMAPI/DataFolders.h"
#include "VLMAPI/Lesson.h"
#include "Velmora/Models/Project/StillsMediaSource.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "Velmora/Models/Uploads/ErrorDetail.h"

#include <QDateTime>

namespace vlm {

namespace {
// A function-local static gives one queue for the process, so exports started by different
// ProjectZipper objects share it.
SerialQueue& zipQueue() {
    static SerialQueue queue("project zipper");
    return queue;
}
} // namespace

ProjectZipper::ProjectZipper(ProjectRef project, std::filesystem::path lessonsFolder)
    : m_project(std::move(project)),
      m_lessonsFolder(lessonsFolder.empty() ? DataFolders::lessons() : std::move(lessonsFolder)) {}

const std::string& ProjectZipper::name() {
    // The name is cached because folder() calls this too: a fresh stamp per call could point at a
    // different folder a second later. A first use at 14:05:09 local time ends the name in
    // "_140509" from then on.
    if (!m_name) {
        const auto now = Dependencies::get<ClockKey>()->now();
        const auto stamp = QDateTime::fromMSecsSinceEpoch(
                               std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())
                               .toLocalTime()
                               .toString("yyyyMMdd_HHmmss")
                               .toStdString();
        m_name = m_project->id().toString(QUuid::WithoutBraces).toUpper().toStdString() + "." + stamp;
    }
    return *m_name;
}

std::vector<Zipper::Entry> ProjectZipper::entries() const {
    std::vector<Zipper::Entry> list{{m_project->projectPath() / "project2.json", "project2.json"}};
    const auto& videos = m_project->videoSources();
    if (!videos)
        throw ProjectZipperNoVideoSources();
    // Counts across all sources, not per camera type, so two sources of the same type get "-0" and
    // "-1" and equal clip names do not collide between them. A source without clips still uses up
    // its number.
    std::size_t n = 0;
    for (const auto& source : videos->sources()) {
        const auto prefix = "vid-" + cameraType::id(source->cameraType()) + "-" + std::to_string(n++);
        for (const auto& clip : source->clips()) {
            const auto path = clip->file()->path();
            list.push_back({path, prefix + "/" + path.filename().string()});
        }
    }
    // Photos are optional: a project without them still exports, whereas absent video sources
    // throw above.
    if (const auto& stills = m_project->stillsSources(); stills && stills->source()) {
        for (const auto& file : stills->source()->files()) {
            const auto path = file->path();
            list.push_back({path, "photos/" + path.filename().string()});
        }
    }
    return list;
}

QCoro::Task<void> ProjectZipper::run() {
    std::exception_ptr error;
    const auto lessonFolder = folder();
    try {
        std::filesystem::create_directories(lessonFolder);
        // Read before the job is queued. The job captures copies of the list and the destination,
        // so it does not touch the project from the queue.
        const auto list = entries();
        const auto destination = lessonFolder / Lesson::packageFileName;
        auto zipping = zipQueue().run([list, destination] { Zipper::zip(list, destination); });
        co_await std::move(zipping);
        // The title is the name at the moment the record is written.
        const Lesson lesson(m_project->name(), Lesson::Kind::project, std::nullopt);
        const auto text = prettyJSON(lesson.toJson(JsonCoding::plain()));
        // Comes last on purpose: a failure in any earlier step leaves a folder without this
        // record, and loadLesson() yields nothing for it.
        writeFileAtomically(lessonFolder / Lesson::lessonFileName, QByteArray::fromStdString(text));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        VLM_LOGE("Failed zipping " + m_project->name() + " - " + detailedDescription(error));
    else
        VLM_LOGI("Lesson written to " + lessonFolder.string());
}

} // namespace vlm
