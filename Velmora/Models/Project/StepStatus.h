// The status of one processing step of a project, with the short text the steps show.
#pragma once

#include <chrono>
#include <string>

namespace vlm {

class StepStatus {
public:
    enum class Case { retrying, ready, blocked, queued, running, done, failed, waitingForUpload };
    using Date = std::chrono::system_clock::time_point;

    // The retry that is pending and when the step may run again.
    static StepStatus retrying(int attempt, Date nextTry) { return {Case::retrying, attempt, nextTry}; }
    static StepStatus ready() { return {Case::ready}; }
    static StepStatus blocked() { return {Case::blocked}; }
    static StepStatus queued() { return {Case::queued}; }
    static StepStatus running() { return {Case::running}; }
    static StepStatus done() { return {Case::done}; }
    static StepStatus failed() { return {Case::failed}; }
    static StepStatus waitingForUpload() { return {Case::waitingForUpload}; }

    Case kind() const { return m_case; }
    int attempt() const { return m_attempt; }
    Date nextTry() const { return m_nextTry; }

    // "Retry#3", "Ready", "Blocked", "Queued", "Running", "Done", "Failed", "Waiting for upload".
    std::string displayText() const;

    bool operator==(const StepStatus&) const = default;

private:
    StepStatus(Case c, int attempt = 0, Date nextTry = {}) : m_case(c), m_attempt(attempt), m_nextTry(nextTry) {}

    Case m_case;
    int m_attempt;
    Date m_nextTry;
};

} // namespace vlm
