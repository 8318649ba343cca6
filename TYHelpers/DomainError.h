// An error carried as (domain, code, description), as errors arrive after crossing a process boundary.
// A cancellation travels in the cancellation domain; isCancellation() recognises it by the domain alone.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace vlm {

inline constexpr const char* cancellationErrorDomain = "vlm.cancellation";

class DomainError : public std::runtime_error {
public:
    DomainError(std::string domain, long code, const std::string& description)
        : std::runtime_error(description), m_domain(std::move(domain)), m_code(code) {}
    const std::string& domain() const { return m_domain; }
    long code() const { return m_code; }
    std::string description() const { return what(); }

private:
    std::string m_domain;
    long m_code;
};

// True for CancellationError and for a DomainError in the cancellation domain (any code).
bool isCancellation(const std::exception& error);
bool isCancellation(std::exception_ptr error);
// The error's default description: what() for a standard exception, "unknown error" otherwise.
std::string errorDescription(std::exception_ptr error);
// An error as a DomainError, a cancellation in the cancellation domain (for sending across processes).
DomainError asDomainError(std::exception_ptr error);

} // namespace vlm
