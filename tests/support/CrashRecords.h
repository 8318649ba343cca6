// What fatal signals left in a program's log files (TYLogging::recordFatalSignals): for a test whose service ended
// under it to say where.
#pragma once

#include <filesystem>
#include <string>

namespace vlm::test {

// Every record in the log files of `logFolder`, oldest file first: from the line that names the signal
// (" ended by signal ") to the end of its stack, each frame that names no function followed by the function and
// source line addr2line finds for it. Empty when there is none.
std::string crashRecords(const std::filesystem::path& logFolder);

// The frame lines of a stack record, each followed by what addr2line says of it (the function, its file and line),
// where it names no function itself.
std::string symbolizedStack(const std::string& record);

} // namespace vlm::test
