// The entry of a service program: serves the application's connection with a fresh service object until the
// application goes. Corrabin and Mirelet call it from main() with their exported object.
#pragma once

#include "Platform/XPC/XPCService.h"
#include "VIDORA/XPCInterfaces.h"

#include <functional>
#include <memory>

namespace vlm {

template <class Protocol>
int runXPCService(std::function<std::shared_ptr<Protocol>()> makeServiceObject) {
    return XPCService::run([makeServiceObject = std::move(makeServiceObject)] { return exportedDispatch<Protocol>(makeServiceObject()); });
}

} // namespace vlm
