#include "TYHelpers/JSONHelpers.h"

namespace vlm {

std::string prettyJSON(const nlohmann::json& value) {
    // nlohmann::json keeps object keys in a sorted map and never escapes "/".
    return value.dump(2);
}

std::string prettyJSON(const nlohmann::ordered_json& value) {
    return prettyJSON(nlohmann::json::parse(value.dump()));
}

} // namespace vlm
