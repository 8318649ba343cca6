// The dependency container: each key type names a shared provider with a live, a preview and a test value.
// Code asks Dependencies::get<Key>(); tests replace values with a Dependencies::Override for their scope.
//
//   struct ClockKey { using Value = std::shared_ptr<Clock>;
//                     static Value liveValue(); static Value previewValue(); static Value testValue(); };
#pragma once

#include <any>
#include <functional>
#include <map>
#include <mutex>
#include <typeindex>

namespace vlm {

enum class DependencyContext { live, preview, test };

class Dependencies {
public:
    static DependencyContext context();
    static void setContext(DependencyContext context);

    template <class Key>
    static typename Key::Value get() {
        std::any found = lookup(typeid(Key), [] {
            switch (context()) {
            case DependencyContext::preview:
                return std::any(Key::previewValue());
            case DependencyContext::test:
                return std::any(Key::testValue());
            case DependencyContext::live:
                break;
            }
            return std::any(Key::liveValue());
        });
        return std::any_cast<typename Key::Value>(found);
    }

    // Replaces a key's value until it goes (the previous value, if any, comes back).
    template <class Key>
    class Override {
    public:
        explicit Override(typename Key::Value value) : m_previous(replace(typeid(Key), std::any(std::move(value)))) {}
        ~Override() { restore(typeid(Key), std::move(m_previous)); }
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        std::any m_previous;
    };

    // Forgets every value made so far (tests between cases).
    static void reset();

private:
    static std::any lookup(std::type_index key, const std::function<std::any()>& make);
    static std::any replace(std::type_index key, std::any value);
    static void restore(std::type_index key, std::any previous);
};

} // namespace vlm
