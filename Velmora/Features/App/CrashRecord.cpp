#include "Velmora/Features/App/CrashRecord.h"

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vlm::crashRecord {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// One prepared record per signal; written as they are.
char g_records[std::size(kFatalSignals)][1024];
int g_file = -1;

void writeAll(int fd, const char* data, std::size_t size) {
    while (fd >= 0 && size > 0) {
        const auto n = ::write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void onFatalSignal(int signal) {
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        if (kFatalSignals[i] == signal) {
            writeAll(STDERR_FILENO, g_records[i], std::strlen(g_records[i]));
            writeAll(g_file, g_records[i], std::strlen(g_records[i]));
        }
    // The handler was reset: the signal now ends the process as it would have.
    ::raise(signal);
}

} // namespace

std::string text(int signal, const std::map<std::string, std::string>& customValues) {
    std::string record = "Velmora crashed: signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")\n";
    for (const auto& [key, value] : customValues)
        record += key + ": " + value + "\n";
    return record;
}

void install(const std::filesystem::path& logFolder, const std::map<std::string, std::string>& customValues) {
    if (!logFolder.empty())
        g_file = ::open((logFolder / "crash.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        const auto record = text(kFatalSignals[i], customValues).substr(0, sizeof(g_records[i]) - 1);
        std::memcpy(g_records[i], record.c_str(), record.size() + 1);
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(kFatalSignals[i], &action, nullptr);
    }
}

} // namespace vlm::crashRecord
