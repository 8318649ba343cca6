// A list and a map that many threads share without locking of their own. Reads run side by side and wait
// for their answer; writes never wait for readers: they are queued in call order and applied before the
// next read, so a read called after a write call returned (on any thread) sees it. Nothing groups two
// operations: a read followed by a write may have another thread's write between them.
#pragma once

#include "Platform/Log/Log.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <vector>

namespace vlm {

namespace detail {

// Contents behind a reader-writer lock, with writes queued until the next read (or flush).
template <class Contents>
class GuardedContents {
public:
    explicit GuardedContents(Contents contents) : m_contents(std::move(contents)) {}

    template <class F>
    auto read(F&& f) const {
        applyPending();
        std::shared_lock lock(m_lock);
        return f(static_cast<const Contents&>(m_contents));
    }

    void write(std::function<void(Contents&)> change) {
        std::lock_guard lock(m_pendingMutex);
        m_pending.push_back(std::move(change));
    }

private:
    void applyPending() const {
        {
            std::lock_guard pendingLock(m_pendingMutex);
            if (m_pending.empty())
                return;
        }
        // Batches are taken under the writer lock, so they are applied in call order before any later read.
        std::unique_lock writer(m_lock);
        std::deque<std::function<void(Contents&)>> batch;
        {
            std::lock_guard pendingLock(m_pendingMutex);
            batch.swap(m_pending);
        }
        for (auto& change : batch)
            change(m_contents);
    }

    mutable std::shared_mutex m_lock;
    mutable std::mutex m_pendingMutex;
    mutable std::deque<std::function<void(Contents&)>> m_pending;
    mutable Contents m_contents;
};

} // namespace detail

template <class T>
class ThreadsafeArray {
public:
    explicit ThreadsafeArray(std::vector<T> contents)
        : m_guard(std::make_shared<detail::GuardedContents<std::vector<T>>>(std::move(contents))) {}

    // A copy of the whole list.
    std::vector<T> unsafeContents() const {
        return m_guard->read([](const std::vector<T>& v) { return v; });
    }
    std::size_t count() const {
        return m_guard->read([](const std::vector<T>& v) { return v.size(); });
    }
    // The element at the position; nothing (logged) for a position outside the list.
    std::optional<T> at(std::size_t index) const {
        return m_guard->read([&](const std::vector<T>& v) -> std::optional<T> {
            if (index >= v.size()) {
                VLM_LOGE("ThreadsafeArray: read at " + std::to_string(index) + " of " + std::to_string(v.size()));
                return std::nullopt;
            }
            return v[index];
        });
    }
    std::optional<T> operator[](std::size_t index) const { return at(index); }

    void append(T element) {
        m_guard->write([element = std::move(element)](std::vector<T>& v) mutable { v.push_back(std::move(element)); });
    }
    // Replaces the element at the position; the list never grows this way. An absent element, or a position
    // outside the list when the write runs, is a caller's error: logged and ignored.
    void set(std::size_t index, std::optional<T> element) {
        m_guard->write([index, element = std::move(element)](std::vector<T>& v) mutable {
            if (!element || index >= v.size()) {
                VLM_LOGE("ThreadsafeArray: ignored write at " + std::to_string(index) + " of " +
                         std::to_string(v.size()));
                return;
            }
            v[index] = std::move(*element);
        });
    }

private:
    std::shared_ptr<detail::GuardedContents<std::vector<T>>> m_guard;
};

} // namespace vlm

// JSON: exactly the plain list.
namespace nlohmann {

template <class T>
struct adl_serializer<vlm::ThreadsafeArray<T>> {
    static vlm::ThreadsafeArray<T> from_json(const json& j) { return vlm::ThreadsafeArray<T>(j.get<std::vector<T>>()); }
    static void to_json(json& j, const vlm::ThreadsafeArray<T>& a) { j = a.unsafeContents(); }
};

} // namespace nlohmann
