// The live value of a key whose real service the program installs at start (LiveServices) rather than the key
// making it: a program that never installed one gets the stand-in, and the log says so once per key.
#pragma once

namespace vlm {

void reportNotInstalled(const char* key);

template <class Value>
Value notInstalled(const char* key, Value standIn) {
    reportNotInstalled(key);
    return standIn;
}

} // namespace vlm
