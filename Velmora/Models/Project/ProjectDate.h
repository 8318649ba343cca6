// Dates of the project file: seconds since 2001-01-01 00:00:00 UTC as a 64-bit float, converted without
// passing through a float of nanoseconds, so that a value read and written again keeps every digit.
#pragma once

#include "VLMAPI/JsonCoding.h"

#include <optional>
#include <string>

namespace vlm::projectDate {

double since2001(Date date);
Date fromSince2001(double seconds);

// Strict readers of a member: wrong type fails with DecodingError; missing or null is absent.
Date required(const JsonReader& reader, const std::string& field);
std::optional<Date> optional(const JsonReader& reader, const std::string& field);
void write(JsonWriter& writer, const std::string& field, const std::optional<Date>& date);

} // namespace vlm::projectDate
