// The compact JSON text of a value, byte for byte what nlohmann's dump() writes (keys in order, no spaces, only
// the escapes JSON requires), without its serializer: that one is built per call (a 512-byte indent buffer and a
// locale query) and writes a character at a time, which made up a fifth of a small service call's time. Plain
// ASCII text is copied in runs; strings with other bytes, and floating-point numbers, go through nlohmann's own
// code, so invalid UTF-8 is replaced or refused exactly as dump() does with the same handler.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vlm {

void appendJsonText(std::string& out, const nlohmann::json& value,
                    nlohmann::json::error_handler_t onInvalidUtf8 = nlohmann::json::error_handler_t::strict);
// A quoted JSON string.
void appendJsonString(std::string& out, const std::string& text,
                      nlohmann::json::error_handler_t onInvalidUtf8 = nlohmann::json::error_handler_t::strict);
std::string jsonText(const nlohmann::json& value,
                     nlohmann::json::error_handler_t onInvalidUtf8 = nlohmann::json::error_handler_t::strict);

} // namespace vlm
