// The fast JSON reader against nlohmann's parser: the same value (kinds included) or the same error.
#include "TYHelpers/FastJSON.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Parses the same bytes with both JSON readers and aborts, which the fuzzer records as a crash,
// when the error texts or the resulting values differ. Values are compared recursively, down to
// their number kinds.
bool same(const nlohmann::json& a, const nlohmann::json& b) {
    // Needed because nlohmann's own equality treats the integer 1 and the float 1.0 as equal.
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        // Keys are unique, so with equal sizes it is enough to find each key of one object in the
        // other.
        for (auto it = b.begin(); it != b.end(); ++it)
            if (!a.contains(it.key()) || !same(a.at(it.key()), it.value()))
                return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i]))
                return false;
        return true;
    }
    if (a.is_number_float()) {
        const double x = a.get<double>(), y = b.get<double>();
        // Comparing bits tells -0.0 from 0.0, which == would not.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string slowError, fastError;
    nlohmann::json slow, fast;
    try {
        slow = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        slowError = e.what();
    }
    try {
        fast = vlm::json::parseFast(text);
    } catch (const nlohmann::json::exception& e) {
        fastError = e.what();
    }
    // When both readers fail with the same text, there are no values to compare.
    if (slowError != fastError || (slowError.empty() && !same(fast, slow)))
        std::abort();
    return 0;
}
