#include "TYHelpers/Dependencies.h"

#include <atomic>

namespace vlm {

namespace {
std::recursive_mutex g_mutex;
std::map<std::type_index, std::any>& values() {
    static std::map<std::type_index, std::any> v;
    return v;
}
std::atomic<DependencyContext> g_context{DependencyContext::live};
} // namespace

DependencyContext Dependencies::context() { return g_context.load(); }

void Dependencies::setContext(DependencyContext context) {
    std::lock_guard lock(g_mutex);
    g_context.store(context);
    values().clear();
}

void Dependencies::reset() {
    std::lock_guard lock(g_mutex);
    values().clear();
}

void Dependencies::lookup(std::type_index key, const std::function<std::any()>& make,
                          const std::function<void(const std::any&)>& read) {
    std::lock_guard lock(g_mutex);
    auto& v = values();
    auto it = v.find(key);
    if (it == v.end())
        it = v.emplace(key, make()).first;
    read(it->second);
}

std::any Dependencies::replace(std::type_index key, std::any value) {
    std::lock_guard lock(g_mutex);
    auto& v = values();
    std::any previous;
    if (auto it = v.find(key); it != v.end())
        previous = std::move(it->second);
    v[key] = std::move(value);
    return previous;
}

void Dependencies::restore(std::type_index key, std::any previous) {
    std::lock_guard lock(g_mutex);
    if (previous.has_value())
        values()[key] = std::move(previous);
    else
        values().erase(key);
}

} // namespace vlm
