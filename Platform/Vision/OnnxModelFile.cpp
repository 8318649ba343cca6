// Reads the few things the classifier needs from an ONNX file's protobuf encoding without a protobuf library:
// the text entries of "metadata_props" (the labels), the names of the graph's inputs and the first input's shape.
#include "Platform/Vision/OnnxModelFile.h"

#include <fstream>
#include <iterator>

namespace vlm {

namespace {

// One decoded field. Only wire type 0 fills varint and only type 2 fills bytes; fixed-width fields
// keep just their number. bytes is a view into the parsed buffer and must not outlive it.
struct Field {
    std::uint32_t number = 0;
    std::uint64_t varint = 0;
    std::string_view bytes; // length-delimited payload
    bool isBytes = false;
};

// Takes a base-128 number off the front of the input, lowest seven bits first: bytes AC 02 give 44
// + (2 << 7) = 300. False when the input ends before the last byte or ten bytes all have the
// continuation bit; the bytes read are consumed even then.
bool readVarint(std::string_view& in, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && !in.empty(); shift += 7) {
        const auto byte = static_cast<std::uint8_t>(in.front());
        in.remove_prefix(1);
        value |= std::uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// The fields of one message; stops quietly at the first malformed field.
std::vector<Field> fieldsOf(std::string_view in) {
    std::vector<Field> fields;
    while (!in.empty()) {
        std::uint64_t key;
        if (!readVarint(in, key))
            break;
        Field field;
        // The key packs number and wire type: 0x72 is 114, so field 14 with type 2, a
        // length-delimited payload.
        field.number = static_cast<std::uint32_t>(key >> 3);
        switch (key & 7) {
        case 0:
            if (!readVarint(in, field.varint))
                return fields;
            break;
        case 1:
            if (in.size() < 8)
                return fields;
            in.remove_prefix(8);
            break;
        case 2: {
            std::uint64_t length;
            // The length comes from the file and must be checked first: remove_prefix past the end
            // is undefined behaviour.
            if (!readVarint(in, length) || length > in.size())
                return fields;
            field.bytes = in.substr(0, length);
            field.isBytes = true;
            in.remove_prefix(length);
            break;
        }
        case 5:
            if (in.size() < 4)
                return fields;
            in.remove_prefix(4);
            break;
        // Other wire types have no size known here, so the next field cannot be found; those
        // already read are kept.
        default:
            return fields;
        }
        fields.push_back(field);
    }
    return fields;
}

// Parses the whole message on each call. A field present with an empty payload gives an empty
// view, not none.
std::optional<std::string_view> firstBytes(std::string_view message, std::uint32_t number) {
    for (const auto& f : fieldsOf(message))
        if (f.number == number && f.isBytes)
            return f.bytes;
    return std::nullopt;
}

} // namespace

std::optional<OnnxModelFile> OnnxModelFile::read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // The views made below, however deeply nested, point into this string, so whatever the model
    // keeps is copied out before it goes.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    OnnxModelFile model;
    bool hasGraph = false;
    // ModelProto: 7 graph, 14 metadata_props (StringStringEntryProto: 1 key, 2 value).
    for (const auto& f : fieldsOf(bytes)) {
        if (f.number == 14 && f.isBytes) {
            std::string key, value;
            for (const auto& entry : fieldsOf(f.bytes)) {
                if (entry.number == 1 && entry.isBytes)
                    key = entry.bytes;
                else if (entry.number == 2 && entry.isBytes)
                    value = entry.bytes;
            }
            // Entries stay in file order, duplicates included; a missing key or value is stored as
            // an empty string.
            model.metadata.emplace_back(std::move(key), std::move(value));
        } else if (f.number == 7 && f.isBytes) {
            hasGraph = true;
            // GraphProto 11 input -> ValueInfoProto 1 name, 2 type -> TypeProto 1 tensor_type -> 2 shape -> 1 dim
            // -> 1 dim_value.
            for (const auto& g : fieldsOf(f.bytes))
                if (g.number == 11 && g.isBytes)
                    if (auto name = firstBytes(g.bytes, 1))
                        model.inputNames.emplace_back(*name);
            // Name and shape come from the first input, while inputNames above gathers every input
            // that has a name. A missing step on the way to the shape leaves inputShape as it was.
            auto input = firstBytes(f.bytes, 11);
            if (!input)
                continue;
            if (auto name = firstBytes(*input, 1))
                model.inputName = std::string(*name);
            auto type = firstBytes(*input, 2);
            auto tensor = type ? firstBytes(*type, 1) : std::nullopt;
            auto shape = tensor ? firstBytes(*tensor, 2) : std::nullopt;
            if (!shape)
                continue;
            for (const auto& dim : fieldsOf(*shape)) {
                if (dim.number != 1 || !dim.isBytes)
                    continue;
                // A dimension without a numeric size stays -1 but keeps its place, so a free batch
                // size gives -1, 3, 224, 224 and height and width remain at indexes 2 and 3.
                std::int64_t value = -1;
                for (const auto& d : fieldsOf(dim.bytes))
                    if (d.number == 1 && !d.isBytes)
                        value = static_cast<std::int64_t>(d.varint);
                model.inputShape.push_back(value);
            }
        }
    }
    // Parsing tolerates malformed data, so this is what rejects a readable file that is no model:
    // no length-delimited field 7 was found.
    if (!hasGraph)
        return std::nullopt;
    return model;
}

// The first entry wins when a key occurs twice.
std::optional<std::string> OnnxModelFile::metadataValue(const std::string& key) const {
    for (const auto& [k, v] : metadata)
        if (k == key)
            return v;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> onnxMetadata(const std::filesystem::path& model) {
    auto file = OnnxModelFile::read(model);
    return file ? file->metadata : std::vector<std::pair<std::string, std::string>>{};
}

} // namespace vlm
