// A map that many threads share without locking of their own, on the same scheme as ThreadsafeArray:
// reads side by side, writes queued in call order and seen by every read called after them.
#pragma once

#include "TYHelpers/ThreadsafeArray.h"

#include <unordered_map>

namespace vlm {

template <class K, class V, class Hash = std::hash<K>>
class ThreadsafeDict {
public:
    using Map = std::unordered_map<K, V, Hash>;
    explicit ThreadsafeDict(Map contents) : m_guard(std::make_shared<detail::GuardedContents<Map>>(std::move(contents))) {}

    Map unsafeContents() const {
        return m_guard->read([](const Map& m) { return m; });
    }
    std::optional<V> operator[](const K& key) const {
        return m_guard->read([&](const Map& m) -> std::optional<V> {
            auto it = m.find(key);
            if (it == m.end())
                return std::nullopt;
            return it->second;
        });
    }
    std::vector<K> keys() const {
        return m_guard->read([](const Map& m) {
            std::vector<K> keys;
            keys.reserve(m.size());
            for (const auto& kv : m)
                keys.push_back(kv.first);
            return keys;
        });
    }
    // A present value is stored under the key; an absent one removes the key.
    void set(K key, std::optional<V> value) {
        m_guard->write([key = std::move(key), value = std::move(value)](Map& m) mutable {
            if (value)
                m.insert_or_assign(std::move(key), std::move(*value));
            else
                m.erase(key);
        });
    }
    void removeValue(K key) {
        m_guard->write([key = std::move(key)](Map& m) { m.erase(key); });
    }

private:
    std::shared_ptr<detail::GuardedContents<Map>> m_guard;
};

} // namespace vlm

// JSON: exactly the plain map. String keys (or integer keys, as decimal text) give an object; other keys a
// flat array alternating key and value.
namespace nlohmann {

template <class K, class V, class H>
struct adl_serializer<vlm::ThreadsafeDict<K, V, H>> {
    using Dict = vlm::ThreadsafeDict<K, V, H>;
    static constexpr bool numberKey = std::is_integral_v<K> && !std::is_same_v<K, bool>;
    static Dict from_json(const json& j) {
        typename Dict::Map map;
        if constexpr (std::is_convertible_v<K, std::string> || numberKey) {
            if (!j.is_object())
                throw detail::type_error::create(302, "type must be object, but is " + std::string(j.type_name()), &j);
            for (auto it = j.begin(); it != j.end(); ++it) {
                if constexpr (numberKey) {
                    std::size_t used = 0;
                    long long key = 0;
                    try {
                        key = std::stoll(it.key(), &used);
                    } catch (const std::exception&) {
                        used = 0;
                    }
                    if (used != it.key().size())
                        throw detail::type_error::create(302, "key is not an integer: " + it.key(), &j);
                    map.emplace(static_cast<K>(key), it.value().template get<V>());
                } else {
                    map.emplace(it.key(), it.value().template get<V>());
                }
            }
        } else {
            if (!j.is_array() || j.size() % 2 != 0)
                throw detail::type_error::create(302, "expected a flat array of keys and values", &j);
            for (std::size_t i = 0; i < j.size(); i += 2)
                map.emplace(j[i].template get<K>(), j[i + 1].template get<V>());
        }
        return Dict(std::move(map));
    }
    static void to_json(json& j, const Dict& d) {
        auto map = d.unsafeContents();
        if constexpr (std::is_convertible_v<K, std::string> || numberKey) {
            j = json::object();
            for (auto& [k, v] : map) {
                if constexpr (numberKey)
                    j[std::to_string(k)] = v;
                else
                    j[std::string(k)] = v;
            }
        } else {
            j = json::array();
            for (auto& [k, v] : map) {
                j.push_back(k);
                j.push_back(v);
            }
        }
    }
};

} // namespace nlohmann
