#include "Velmora/Models/Uploads/UploadQueue.h"

#include "VLMAPI/DataFolders.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Uploads/AccelerometerDataUploader.h"
#include "Velmora/Models/Uploads/LessonFolders.h"
#include "Velmora/Models/Uploads/ProjectUpload.h"
#include "Velmora/Models/Uploads/RawFootageUploader.h"

namespace vlm {

UploadSources liveUploadSources(std::function<std::vector<ProjectRef>()> projects) {
    UploadSources sources;
    sources.nextProject = projectFinder(std::move(projects), jumpUploaderEntry());
    sources.nextRawFootage = rawFootageFinder(rawFootageUploadsFolder()->path());
    sources.nextLesson = lessonFinder(DataFolders::lessons(), lessonUploaderEntry());
    sources.nextAccelerometerData = accelerometerDataFinder();
    return sources;
}

std::shared_ptr<UploadManager> startUploadQueue(std::function<std::vector<ProjectRef>()> projects) {
    return UploadManager::make(liveUploadSources(std::move(projects)));
}

} // namespace vlm
