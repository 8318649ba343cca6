// A failed file operation of an import, as staff see it in the error report: a sentence, a domain and a code
// (the platform's file-error codes, so a report reads the same on every machine), plus the errno behind it.
#pragma once

#include <stdexcept>
#include <string>

namespace vlm {

class FileError : public std::runtime_error {
public:
    static constexpr const char* cocoaDomain = "NSCocoaErrorDomain";
    // The codes a copy can end with.
    enum Code : int {
        readUnknown = 256,
        readNoPermission = 257,
        readNoSuchFile = 260,
        writeUnknown = 512,
        writeNoPermission = 513,
        writeFileExists = 516,
        writeOutOfSpace = 640,
        writeVolumeReadOnly = 642,
    };

    FileError(std::string description, int code, int posixCode = 0, std::string domain = cocoaDomain)
        : std::runtime_error(std::move(description)), m_domain(std::move(domain)), m_code(code),
          m_posixCode(posixCode) {}

    const std::string& domain() const { return m_domain; }
    int code() const { return m_code; }
    int posixCode() const { return m_posixCode; }

    // The code for an errno met while reading a source or writing a copy.
    static int readCode(int posixCode);
    static int writeCode(int posixCode);

private:
    std::string m_domain;
    int m_code;
    int m_posixCode;
};

} // namespace vlm
