// The crash record of release builds: on a fatal signal (SEGV, BUS, FPE, ILL, ABRT) writes one record with
// the signal and the custom values ("computerId", "dropzone") to standard error and to "crash.log" in the
// log folder, then lets the signal end the process as before. The record is prepared when installed, so the
// handler only writes. Installed once.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vlm::crashRecord {

void install(const std::filesystem::path& logFolder, const std::map<std::string, std::string>& customValues);
// The record's text for a signal (what the handler writes).
std::string text(int signal, const std::map<std::string, std::string>& customValues);

} // namespace vlm::crashRecord
