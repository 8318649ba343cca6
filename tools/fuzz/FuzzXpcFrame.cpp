// The service channel's frame decoder on arbitrary bytes: the depth-limited parse, then the shape check, then a
// round trip of what was accepted through the wire text.
#include "Platform/XPC/XPCFrame.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto json = vlm::XPCFrame::parse(reinterpret_cast<const char*>(data), size);
    if (!json)
        return 0;
    const std::string text = json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto frame = vlm::XPCFrame::read(std::move(*json));
    // What was accepted is written out and must read back the same way.
    if (!vlm::XPCFrame::parse(text.data(), text.size()))
        std::abort();
    if (frame && !frame->args.is_array())
        std::abort();
    return 0;
}
