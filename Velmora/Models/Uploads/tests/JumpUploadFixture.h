// An approved jump ready for upload against the stand-in web service and object store: a booking, one
// videographer source (a QR clip and a 4K freefall), renders for every render type of the project (the main
// one two parts long), two finished photos (read back through the photo processing, as the application does)
// and the projects folder of its own.
#pragma once

#include "Platform/Imaging/ImageFile.h"
#include "Velmora/Models/Api/tests/UploadFixture.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"
#include "Velmora/Models/Uploads/JumpUploader.h"
#include "Velmora/Models/Uploads/tests/FakeUploadStep.h"
#include "Velmora/Models/Uploads/tests/JumpServiceStandIn.h"

namespace vlm::test {

class JumpUploadTest : public UploadTest {
protected:
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    Dependencies::Override<ProjectServicesKey> servicesOverride{services};
    Dependencies::Override<ProjectFolderProviderKey> folderOverride{
        std::make_shared<FixedFolderProvider>(dir.path() / "projects2")};
    Dependencies::Override<ImportFolderProviderKey> importsOverride{
        std::make_shared<FixedFolderProvider>(dir.path() / "imports")};
    JumpServiceStandIn jumps{server};

    // The application reads photo folders through the photo processing (poster suggestions load them so).
    Dependencies::Override<StillsPhotoProcessingKey> photosOverride{std::make_shared<PhotoProcessing>()};

    JumpUploadTest() { jumps.recordSizesFrom(store); }

    ProjectRef makeProject() {
        // The clips' files are there (their contents do not matter here): a missing file would make a clip "skip".
        for (const auto* name : {"GX010001.MP4", "GX010002.MP4"})
            writeFile(dir.path() / "imports" / "2024_0501_1200" / name, "x");
        auto qr = Clip::make(ImportFile::make("2024_0501_1200", "GX010001.MP4"), MediaTime::seconds(5), CGSize{3840, 2160});
        qr->setType(ClipType::qrCode);
        auto freefall =
            Clip::make(ImportFile::make("2024_0501_1200", "GX010002.MP4"), MediaTime::seconds(60), CGSize{3840, 2160});
        freefall->setType(ClipType::freefall);
        auto source = VideoMediaSource::make(CameraType::videographer, {qr, freefall});
        auto sources = VideoSources::make({source});
        auto project = Project::make(sources, StillsSourceManager::make(nullptr), std::string("Import"), booking(77));
        if (!services->processors.empty() && &project->processor() == services->processors.back())
            FakeUploadStep::install(*services->processors.back());
        project->setRenderedInfo(RenderedInfo::make(project->id(), sources));
        project->setApproved(true);
        writeRenders(*project);
        const auto photos = *project->photosFolder();
        std::filesystem::create_directories(photos);
        ImageFile::write(Image::filled(64, 48, {10, 20, 30, 255}), photos / "1_Freefall_000123_87_v_#c.jpg",
                         ImageCodec::jpeg, 0.8);
        ImageFile::write(Image::filled(48, 64, {30, 20, 10, 255}), photos / "0_QR_000000_0_v.jpg", ImageCodec::jpeg, 0.8);
        project->stillsSources()->setExtractedPhotoDirectory(photos); // as the photos step leaves it
        return project;
    }

    // Every render of the current generation; the first type's file is two parts and a bit.
    void writeRenders(const Project& project) {
        const auto folder = *project.rendersFolder();
        std::filesystem::create_directories(folder);
        bool first = true;
        std::uint32_t seed = 1;
        const auto types = project.renderTypes().value();
        for (const auto& type : types) {
            const auto size = first ? MultipartDirectUpload::kPartSize * 2 + 1000 : 70'000;
            std::filesystem::copy_file(makeFile("render" + std::to_string(seed), size, seed), folder / (type.id() + ".mp4"),
                                       std::filesystem::copy_options::overwrite_existing);
            ++seed;
            first = false;
        }
    }

    // Runs events until the condition holds or 60 s of real time have gone (cancellations end transfers that
    // run on worker threads, which takes real time).
    static bool eventually(const std::function<bool()>& condition) {
        return test::spinUntil(condition, std::chrono::seconds(60));
    }

    void uploadAll(const ProjectRef& project, std::vector<std::pair<std::int64_t, std::int64_t>>* progress = nullptr) {
        auto task = [](ProjectRef p, std::vector<std::pair<std::int64_t, std::int64_t>>* out) -> QCoro::Task<int> {
            auto uploading = uploadApprovedProject(p, {}, [out](std::int64_t done, std::int64_t total) {
                if (out)
                    out->emplace_back(done, total);
            });
            co_await std::move(uploading);
            co_return 0;
        }(project, progress);
        try {
            drive(std::move(task), passRetryPauses());
        } catch (...) {
            if (std::getenv("VLM_DUMP"))
                for (const auto& t : log.texts())
                    std::cerr << t << "\n";
            throw;
        }
    }
};

} // namespace vlm::test
