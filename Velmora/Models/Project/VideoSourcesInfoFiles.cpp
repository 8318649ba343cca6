// Empty marker files whose names label the import folders of an approved jump: customer, favourite, filmers.
#include "Velmora/Models/Project/VideoSources.h"

#include "TYHelpers/Dependencies.h"
#include "TYHelpers/SerialQueue.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMHelpers/PhotoHelpers.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>

namespace vlm {

namespace {

SerialQueue& infoFileQueue() {
    // Never destroyed: writes may still be queued when static objects go. One queue keeps two approvals of
    // the same jump from touching the same files at once.
    static auto* q = new SerialQueue("InfoFiles");
    return *q;
}

// A customer or filmer name as one harmless path component: no separators, no control characters, never "."
// or "..".
std::string safeName(const std::string& name) {
    std::string safe = safeFilename(name);
    if (safe.find_first_not_of('.') == std::string::npos)
        std::replace(safe.begin(), safe.end(), '.', '_');
    return safe;
}

void touch(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        std::ofstream create(path, std::ios::binary);
        return;
    }
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now(), ec);
}

} // namespace

QCoro::Task<void> VideoSources::writeInfoFiles(ApprovedProject project, std::optional<Booking> booking) {
    if (!booking)
        co_return;
    const std::string customerName = safeName(booking->name);
    const std::string customerFile = "_" + customerName + ".customer.info";
    const auto files = importFiles();
    const bool favourite = project.favourite;

    std::vector<std::filesystem::path> filmerPaths;
    const auto bookings = Dependencies::get<BookingsProviderKey>();
    for (const auto& source : m_sources) {
        const auto filmerId =
            source->cameraType() == CameraType::handcam ? project.filmerSelfieId : project.filmerVideographerId;
        if (!filmerId || source->clips().empty())
            continue;
        const auto filmer = bookings->filmer(*filmerId);
        if (!filmer)
            continue;
        const auto folder = source->clips().front()->file()->path().parent_path();
        const std::string filmerName = safeName(filmer->name);
        if (filmerName.size() > 2)
            filmerPaths.push_back(folder / "_info" /
                                  ("_" + filmerName + "." + std::string(enumText(source->cameraType())) + ".info"));
    }

    std::map<std::string, std::filesystem::path> folders;
    for (const auto& file : files)
        folders.emplace(file->folderName(), file->path().parent_path());

    infoFileQueue().async([folders, customerName, customerFile, favourite, filmerPaths] {
        for (const auto& [name, folder] : folders) {
            const auto info = folder / "_info";
            std::error_code ec;
            std::filesystem::create_directory(info, ec);
            if (customerName.size() > 2)
                touch(info / customerFile);
            if (favourite)
                touch(info / "_favourite.info");
        }
        for (const auto& path : filmerPaths)
            touch(path);
    });
}

void VideoSources::waitForInfoFileWrites() {
    infoFileQueue().sync([] {});
}

} // namespace vlm
