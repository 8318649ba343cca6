/*
 * Formats the crash text and hands it, with the log file's descriptor, to the fatal signal
 * handler.
 */
#include "Velmora/Features/App/CrashRecord.h"

#include "TYHelpers/FatalSignal.h"

#include <cstring>

#include <fcntl.h>

namespace vlm::crashRecord {

namespace {

// Static because the handler keeps its address; -1 means no file.
std::atomic<int> g_file{-1};

} // namespace

std::string text(int signal, const std::map<std::string, std::string>& customValues) {
    std::string record = "Velmora crashed: signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")\n";
    for (const auto& [key, value] : customValues)
        record += key + ": " + value + "\n";
    return record;
}

void install(const std::filesystem::path& logFolder, const std::map<std::string, std::string>& customValues) {
    // An empty folder or a failed open both leave -1. Appending keeps the records of earlier
    // crashes.
    if (!logFolder.empty())
        g_file = ::open((logFolder / "crash.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    fatalSignal::Record record;
    // The values are captured by copy, since the caller's map may be gone later.
    record.text = [customValues](int signal) { return text(signal, customValues); };
    record.files = {&g_file};
    fatalSignal::install(std::move(record));
}

} // namespace vlm::crashRecord
