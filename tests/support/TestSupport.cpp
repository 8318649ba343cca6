/*
 * Gives tests a Qt event loop they can drive by hand, and files, folders and environment variables
 * to work with. The waiting helpers build on one another: runPostedWork posts markers and hands
 * each to spinUntil, which processes events until its condition holds or its time is up. They must
 * therefore run on the thread whose loop they drive, with the QCoreApplication already in place.
 */
#include "tests/support/TestSupport.h"

#include "TYHelpers/Bundle.h"
#include "TYHelpers/EventWait.h"

#include <QEventLoop>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace vlm::test {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void processEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool spinUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const Deadline deadline(limit);
    while (!pred() && !deadline.passed())
        waitForEvents();
    // Asks once more, so a condition that came true during the last wait still counts. pred must
    // bear being called repeatedly.
    return pred();
}

void runPostedWork(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        bool reached = false;
        // The next marker is posted only after this one was waited for, so it queues behind
        // whatever the earlier work posted meanwhile.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
        spinUntil([&] { return reached; });
    }
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("vlmtest-" + std::to_string(rd()));
        // False means the name is already taken, so another number is tried and two objects never
        // share a folder.
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            break;
        }
    }
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path testdataDir() {
    if (const char* env = std::getenv("VLM_TESTDATA"))
        return env;
    return std::filesystem::path(VLM_SOURCE_DIR) / "tests" / "data";
}

std::filesystem::path binDir() {
    if (const char* env = std::getenv("VLM_BIN_DIR"))
        return env;
    return std::filesystem::current_path() / "bin";
}

std::filesystem::path useServiceHome(const std::filesystem::path& home, const std::filesystem::path& serviceDir,
                                     const std::string& name) {
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    return Bundle::fromPropertiesFile(serviceDir / Bundle::propertiesFileName, serviceDir / name).dataFolder();
}

void clearServiceHome() {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_STATE_HOME");
}

} // namespace vlm::test
