// One frame's JSON, parsed and checked before either side acts on it. Both ends read frames from a peer they do
// not trust (a crashed or compromised service, or a process that got hold of a service's channel), so a frame
// must never reach code that assumes a member's type.
//
// Limits:
// - maxDepth (64): the deepest real frame nests 6 levels (frame, args, archive, keys, entry); the render plan
//   itself travels as base64 text inside its archive. Deeper input is refused while parsing, so neither the parser
//   nor the destructor of the parsed value recurses without bound.
// - XPCChannel::defaultMaxFrameBytes (4 MiB): the largest real message, an export carrying a 300-step render plan,
//   is 261 KB; 4 MiB leaves room for plans fifteen times that long. A parsed frame costs up to about 40 times its
//   text in memory, so this also caps what one frame can make a process allocate.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vlm {

struct XPCFrame {
    enum class Type { call, send, reply, reject, listener };

    static constexpr std::size_t maxDepth = 64;

    Type type = Type::send;
    // call, reply, reject: the message id; listener: the endpoint id.
    std::uint64_t id = 0;
    // call, send, listener; a reject may name the operation it refuses.
    std::string op;
    // Always an array (empty when the frame carries none).
    nlohmann::json args = nlohmann::json::array();
    // reject: the encoded error, or null.
    nlohmann::json error;

    // The JSON text of one frame, parsed with the depth limit; nothing when it is not JSON, nests deeper than
    // maxDepth or is not an object.
    static std::optional<nlohmann::json> parse(const char* data, std::size_t size);
    // The frame when every member it needs has its type; takes args and error out of json.
    static std::optional<XPCFrame> read(nlohmann::json&& json);
    // What the application sends (call, send) and what a service sends (reply, reject, listener).
    bool isFromApplication() const { return type == Type::call || type == Type::send; }
};

} // namespace vlm
