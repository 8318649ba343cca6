/*
 * Sends each formatted line to the journal or to standard error. The target is chosen at
 * construction and can change only once, from the journal to standard error, when a send fails;
 * there is no way back.
 */
#include "Tessaly/SystemLogger.h"

#include <systemd/sd-journal.h>

#include <cstdio>
#include <syslog.h>

namespace vlm {

SystemLogger::SystemLogger(std::string identifier, const std::filesystem::path& journalSocket)
    : m_identifier(std::move(identifier)) {
    std::error_code ec;
    // An error while checking the socket counts as absent and selects standard error.
    m_target = std::filesystem::exists(journalSocket, ec) ? Target::journal : Target::standardError;
}

int SystemLogger::priority(unsigned flag) {
    switch (flag) {
    case log::Error:
        return LOG_ERR;
    case log::Warning:
        return LOG_WARNING;
    case log::Info:
        return LOG_INFO;
    default:
        return LOG_DEBUG;
    }
}

void SystemLogger::write(const log::Message& message) {
    std::string line = formatted(message);
    if (line.empty())
        return;
    if (m_target == Target::journal) {
        // Texts are passed as %s arguments, so percent signs in them stay literal; the null
        // pointer ends the field list.
        int rc = sd_journal_send("MESSAGE=%s", line.c_str(), "PRIORITY=%i", priority(message.flag),
                                 "SYSLOG_IDENTIFIER=%s", m_identifier.c_str(), "CODE_FILE=%s", message.file.c_str(),
                                 "CODE_LINE=%i", message.line, "CODE_FUNC=%s", message.function.c_str(), nullptr);
        if (rc >= 0)
            return;
        // The journal went away: keep the line rather than lose it.
        m_target = Target::standardError;
    }
    // Only the stream needs a line end; a journal entry is already separate.
    if (line.back() != '\n')
        line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void SystemLogger::flush() {
    if (m_target == Target::standardError)
        std::fflush(stderr);
}

} // namespace vlm
