// Bodies that reach log lines (which leave the machine in release builds) are cut and cleaned of keys,
// certificate bundles, e-mail addresses and telephone numbers. Credentials the client sent are registered
// with the log dispatcher (log::addSecret), which removes them from every line.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <string>

namespace vlm {

inline constexpr std::size_t kMaxLoggedBodyBytes = 2000;

// The body as UTF-8 text, redacted and cut; "-" when it is not valid UTF-8; empty for an empty body.
std::string bodyTextForLog(const QByteArray& body);
// Redacts secrets and personal data in free text.
std::string redactText(const std::string& text);

} // namespace vlm
