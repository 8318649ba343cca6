// Where every part of the system gets the dropzone's settings: the live DZInfoManager (kept in "dzinfo.json")
// or the in-memory DummyDZInfo of previews and tests.
#pragma once

#include "DZInfo/DZInfo.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vlm {

class DZInfoProvider {
public:
    virtual ~DZInfoProvider() = default;
    virtual DZInfo info() const = 0;
    // Replaces the record; false when it could not be kept (the manager's file could not be written).
    virtual bool setInfo(const DZInfo& info) = 0;
    // Reads the record, lets fn change the copy, writes it back.
    bool modifyInfo(const std::function<void(DZInfo&)>& fn) {
        DZInfo copy = info();
        fn(copy);
        return setInfo(copy);
    }
    // The dropzone as named in remote log lines.
    std::string loggingName() const { return info().loggingName(); }
};

// A fixed record named "Dummy"; no file, no comparison, no notification. Any thread.
class DummyDZInfo final : public DZInfoProvider {
public:
    DZInfo info() const override {
        std::lock_guard lock(m_mutex);
        return m_info;
    }
    bool setInfo(const DZInfo& info) override {
        std::lock_guard lock(m_mutex);
        m_info = info;
        return true;
    }

private:
    mutable std::mutex m_mutex;
    DZInfo m_info = DZInfo::make(false, "Dummy");
};

} // namespace vlm
