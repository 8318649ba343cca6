#include "TYHelpers/DomainError.h"

#include "TYHelpers/Cancellation.h"

namespace vlm {

bool isCancellation(const std::exception& error) {
    if (dynamic_cast<const CancellationError*>(&error))
        return true;
    if (auto* domainError = dynamic_cast<const DomainError*>(&error))
        return domainError->domain() == cancellationErrorDomain;
    return false;
}

bool isCancellation(std::exception_ptr error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isCancellation(e);
    } catch (...) {
        return false;
    }
}

std::string errorDescription(std::exception_ptr error) {
    if (!error)
        return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

DomainError asDomainError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DomainError& e) {
        return e;
    } catch (const CancellationError& e) {
        return DomainError(cancellationErrorDomain, 0, e.what());
    } catch (const std::exception& e) {
        return DomainError("vlm.error", 1, e.what());
    } catch (...) {
        return DomainError("vlm.error", 1, "unknown error");
    }
}

} // namespace vlm
