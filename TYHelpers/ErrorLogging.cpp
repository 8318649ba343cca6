#include "TYHelpers/ErrorLogging.h"

#include "Platform/Log/Log.h"

#include <filesystem>

namespace vlm {

std::string callerFile(const std::source_location& where) {
    std::filesystem::path path(where.file_name());
    std::string module = path.parent_path().filename().string();
    return module.empty() ? path.filename().string() : module + "/" + path.filename().string();
}

std::string callerFunction(const std::source_location& where) {
    std::string_view full = where.function_name();
    // "R ns::Type::name(args) [with ...]" -> "name"
    auto paren = full.find('(');
    std::string_view head = full.substr(0, paren);
    if (auto start = head.find_last_of(": "); start != std::string_view::npos)
        head.remove_prefix(start + 1);
    return std::string(head) + "()";
}

void logThrew(std::exception_ptr error, const std::string& file, long line, const std::string& function) {
    VLM_LOGE("Threw: " + errorDescription(error) + " [" + file + ":" + std::to_string(line) + "] in " + function);
}

void logCaught(std::exception_ptr error) {
    if (isCancellation(error))
        VLM_LOGI("Cancelled: " + errorDescription(error));
    else
        VLM_LOGE("Error caught: " + errorDescription(error));
}

} // namespace vlm
