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
#include <optional>
#include <typeindex>

namespace vlm {

enum class DependencyContext { live, preview, test };

class Dependencies {
public:
    static DependencyContext context();
    static void setContext(DependencyContext context);

    template <class Key>
    static typename Key::Value get() {
        using Value = typename Key::Value;
        // Copied out of the container under its lock: a copy of the std::any would allocate on every get
        // (a shared_ptr does not fit in its small buffer), and loading a project makes dozens of gets.
        std::optional<Value> found;
        lookup(
            typeid(Key),
            [] {
                switch (context()) {
                case DependencyContext::preview:
                    return std::any(Key::previewValue());
                case DependencyContext::test:
                    return std::any(Key::testValue());
                case DependencyContext::live:
                    break;
                }
                return std::any(Key::liveValue());
            },
            [&found](const std::any& value) { found.emplace(std::any_cast<const Value&>(value)); });
        return std::move(*found);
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
    // Hands the key's value (made first if there is none) to `read`, under the container's lock.
    static void lookup(std::type_index key, const std::function<std::any()>& make,
                       const std::function<void(const std::any&)>& read);
    static std::any replace(std::type_index key, std::any value);
    static void restore(std::type_index key, std::any previous);
};

} // namespace vlm
