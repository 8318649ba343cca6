// The text that upload log lines end with: the error as fully as it allows, with no address or signature in it
// (signed storage addresses carry credentials that must not reach a log or the screen).
#pragma once

#include <exception>
#include <string>

namespace vlm {

// "Cancelled" for a cancellation; "[domain code] description" for a DomainError; what() otherwise.
std::string detailedDescription(std::exception_ptr error);
// Replaces every http(s) address in the text with "[url]" and every signature-like query value with
// "[redacted]".
std::string withoutAddresses(std::string text);

} // namespace vlm
