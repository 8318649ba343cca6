/*
 * Builds a log line from a message's time stamp, severity tag, file name and text.
 */
#include "Tessaly/TYLogFormatter.h"

#include <ctime>

namespace vlm {

TYLogFormatter::TYLogFormatter(bool showTimestamp) : m_showTimestamp(showTimestamp) {}

// Matches a single severity flag; a combination of flags falls through to "V ".
std::string_view TYLogFormatter::tag(unsigned flag) {
    switch (flag) {
    case log::Error:
        return "E! ";
    case log::Warning:
        return "W ";
    case log::Info:
        return "I ";
    case log::Debug:
        return "D ";
    default:
        return "V ";
    }
}

std::string TYLogFormatter::timestamp(std::chrono::system_clock::time_point t) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%m-%d %H:%M:%S", &local);
    return std::string(buffer, n);
}

std::string TYLogFormatter::format(const log::Message& message) {
    std::string line;
    // Of the 40 extra bytes, the time stamp takes 15, the longest tag 3 and the brackets with
    // their space 3, leaving 19 for the file name; a longer one only makes the string grow.
    line.reserve(message.text.size() + 40);
    if (m_showTimestamp) {
        line += timestamp(message.timestamp);
        line += ' ';
    }
    line += tag(message.flag);
    line += '[';
    line += message.fileName();
    line += "] ";
    line += message.text;
    return line;
}

} // namespace vlm
