// Dropzone-task tests: the stand-in web service with its task list and object store, fresh imports and
// raw-footage uploads folders, the test clock, and a reader of the archives written.
#pragma once

#include "Velmora/Models/Uploads/RawFootageUploadFolder.h"
#include "Velmora/Models/Api/UploadSessionManager.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "VLMAPI/APIError.h"
#include "Velmora/Models/Api/tests/UploadFixture.h"
#include "tests/support/ObjectStore/ObjectStore.h"

#include <zip.h>

#include <fstream>
#include <map>
#include <random>

namespace vlm::test {

class DropzoneTaskTest : public UploadTest {
protected:
    DropzoneTaskTest() { installDropzoneTaskRoutes(server, tasks); }
    // A failed test shows what was logged.
    void TearDown() override {
        if (HasFailure())
            for (const auto& line : log.texts())
                std::fprintf(stderr, "  log: %s\n", line.c_str());
    }

    std::filesystem::path imports = dir / "imports";
    std::filesystem::path uploads = dir / "raw_footage_uploads";
    Dependencies::Override<ImportFolderProviderKey> importsOverride{std::make_shared<FixedFolderProvider>(imports)};
    Dependencies::Override<RawFootageUploadsFolderProviderKey> uploadsOverride{
        std::make_shared<FixedFolderProvider>(uploads)};
    std::shared_ptr<StandInTasks> tasks = std::make_shared<StandInTasks>();

    // A file of pseudo-random bytes under root/folder/name; its bytes.
    static std::string makeFileIn(const std::filesystem::path& root, const std::string& folder, const std::string& name,
                                std::size_t size, std::uint32_t seed = 3) {
        std::filesystem::create_directories(root / folder);
        std::string bytes(size, '\0');
        std::mt19937 engine(seed);
        for (auto& c : bytes)
            c = static_cast<char>(engine());
        std::ofstream(root / folder / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return bytes;
    }

    void addTask(nlohmann::json task) {
        std::lock_guard lock(tasks->mutex);
        tasks->tasks.push_back(std::move(task));
    }

    // Entry names and contents of an archive, in archive order.
    static std::vector<std::pair<std::string, std::string>> archiveEntries(const std::filesystem::path& path) {
        std::vector<std::pair<std::string, std::string>> out;
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
        if (!archive)
            return out;
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
            zip_stat_t st;
            zip_stat_index(archive, zip_uint64_t(i), 0, &st);
            std::string bytes(st.size, '\0');
            zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
            if (f) {
                zip_fread(f, bytes.data(), st.size);
                zip_fclose(f);
            }
            out.emplace_back(st.name, std::move(bytes));
        }
        zip_close(archive);
        return out;
    }

    // Runs the task to its end on the event loop; each new "Could not report failure" line (a report waiting to
    // be tried again) moves the test clock on by the pause. Network time-outs keep their real pace.
    template <class T>
    T finish(QCoro::Task<T>&& task) {
        auto seen = std::make_shared<std::size_t>(linesWith("Could not report failure"));
        std::function<void()> step = [this, seen] {
            const std::size_t now = linesWith("Could not report failure");
            if (now > *seen) {
                *seen = now;
                clock->advance(std::chrono::seconds(60));
            }
        };
        if constexpr (std::is_void_v<T>) {
            auto counted = [](QCoro::Task<void> inner) -> QCoro::Task<int> {
                co_await std::move(inner);
                co_return 0;
            }(std::move(task));
            drive(std::move(counted), step);
        } else {
            return drive(std::move(task), step);
        }
    }

    std::size_t linesWith(const std::string& piece) const {
        std::size_t n = 0;
        for (const auto& t : log.texts())
            if (t.find(piece) != std::string::npos)
                ++n;
        return n;
    }

    std::vector<WebRequest> patches(std::int64_t taskId) const {
        return server.journal("PATCH", apiPath("dropzone_tasks/" + std::to_string(taskId)));
    }
};

} // namespace vlm::test
