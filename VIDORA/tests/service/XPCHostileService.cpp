// A service that answers every call with a broken frame, for the application side's tests. The call's second
// argument (the cancellation token of a QR request) names the answer; "good:<text>" answers properly. Plain POSIX
// on the inherited channel, so nothing of the transport under test shapes what it writes.
#include "VIDORA/tests/service/RawFrames.h"
#include "TYHelpers/ToolArguments.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using Json = nlohmann::json;
using vlm::rawframe::nested;

// Builds the text of one answer; main() adds the length prefix. Replies that are broken elsewhere
// still carry the caller's id, so the fault is met in a frame that belongs to a waiting call.
std::string answer(const std::string& kind, std::uint64_t id) {
    const auto ids = std::to_string(id);
    // "good:hi" answers with the one string argument "hi"; 5 is the length of the prefix.
    if (kind.rfind("good:", 0) == 0)
        return Json{{"t", "reply"}, {"id", id}, {"args", Json::array({{{"type", "string"}, {"value", kind.substr(5)}}})}}.dump();
    if (kind == "numeric-type")
        return R"({"t":1})";
    if (kind == "no-type")
        return R"({"id":)" + ids + "}";
    if (kind == "text-id")
        return R"({"t":"reply","id":")" + ids + R"(","args":[]})";
    if (kind == "negative-id")
        return R"({"t":"reply","id":-1,"args":[]})";
    if (kind == "object-args")
        return R"({"t":"reply","id":)" + ids + R"(,"args":{"0":null}})";
    if (kind == "numeric-op")
        return R"({"t":"reject","id":)" + ids + R"(,"op":5})";
    if (kind == "text-endpoint")
        return R"({"t":"listener","endpoint":"42","op":"reportProgress:","args":[]})";
    if (kind == "numeric-listener-op")
        return R"({"t":"listener","endpoint":42,"op":7,"args":[]})";
    if (kind == "call-from-service")
        return R"({"t":"call","id":1,"op":"x","args":[]})";
    // A million opening and a million closing brackets: balanced JSON of about 2 MB whose only
    // oddity is its depth.
    if (kind == "deep-args")
        return R"({"t":"reply","id":)" + ids + R"(,"args":[)" + nested(1'000'000) + "]}";
    if (kind == "deep-frame")
        return nested(100'000);
    // One string of 5 x 1,048,576 = 5,242,880 characters, in a frame whose length prefix is
    // truthful.
    if (kind == "over-limit")
        return R"({"t":"reply","id":)" + ids + R"(,"args":[")" + std::string(5u << 20, 'x') + R"("]})";
    // An unknown kind gets a reply with the right id and no "args".
    return R"({"t":"reply","id":)" + ids + "}";
}

} // namespace

constexpr const char* kUsage = "usage: xpchostile (a service the transport's tests start; VLM_XPC_FD names its channel)";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    const char* fdText = std::getenv("VLM_XPC_FD");
    if (!fdText)
        return 1;
    const int fd = std::atoi(fdText);
    std::string text;
    while (vlm::rawframe::read(fd, text)) {
        // With exceptions turned off, unreadable text gives a discarded value, which is not an
        // object and is skipped below like any frame that is no call.
        const auto frame = Json::parse(text, nullptr, false);
        if (!frame.is_object() || frame.value("t", "") != "call")
            continue;
        const auto& token = frame["args"][1];
        const auto reply = vlm::rawframe::bytes(answer(token.value("value", ""), frame.value("id", std::uint64_t(0))));
        if (!vlm::rawframe::writeFully(fd, reply.data(), reply.size()))
            return 0;
    }
    return 0;
}
