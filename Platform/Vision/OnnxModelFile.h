// What the ONNX classifier reads from a model file besides the network: its text metadata ("labels": the class
// names in output order, comma-separated) and the first input's name and shape (N, C, H, W; -1 where free).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlm {

struct OnnxModelFile {
    std::vector<std::pair<std::string, std::string>> metadata;
    std::vector<std::string> inputNames;
    std::string inputName;
    std::vector<std::int64_t> inputShape;

    // None when the file cannot be read or holds no graph.
    static std::optional<OnnxModelFile> read(const std::filesystem::path& path);
    std::optional<std::string> metadataValue(const std::string& key) const;
};

} // namespace vlm
