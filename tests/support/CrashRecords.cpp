/*
 * Cuts the records of fatal signals out of a folder's log files and puts below their stack frames
 * the function and source line that addr2line reports. crashRecords finds each record by its first
 * and last lines and passes it to symbolizedStack. That goes over the lines twice: first to gather
 * the offsets of each module, so that addr2line runs once per module, then to write the lines out
 * with the answers. When addr2line gives nothing, the record's lines come back without additions.
 */
#include "tests/support/CrashRecords.h"

#include "tests/support/TestSupport.h"
#include "TYHelpers/FatalSignal.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

namespace vlm::test {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Single quotes for the shell: a quote inside closes the text, adds an escaped one and opens it
// again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// addr2line's word on each offset into `module`, by offset.
std::map<std::string, std::string> lookUp(const std::string& module, const std::vector<std::string>& offsets) {
    // The parsing below rests on -a, which starts each answer with its address: -i adds a varying
    // number of lines for inlined callers.
    std::string command = "addr2line -a -C -f -i -p -e " + quoted(module);
    for (const auto& offset : offsets)
        command += " " + offset;
    std::map<std::string, std::string> found;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return found;
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    ::pclose(pipe);
    // "0x...: function at file:line", then " (inlined by) ..." lines; in the order asked.
    std::size_t next = 0;
    for (const auto& line : linesOf(output)) {
        if (line.rfind("0x", 0) == 0) {
            if (next >= offsets.size())
                break;
            const auto colon = line.find(": ");
            // "0x1f: run at a.cpp:5" is kept as "    at run at a.cpp:5". An offset asked twice, as
            // in recursion, starts afresh here, so its text isn't doubled.
            found[offsets[next++]] = "    at " + (colon == std::string::npos ? line : line.substr(colon + 2)) + "\n";
        } else if (next > 0) {
            // next has already moved past the answer this line continues.
            found[offsets[next - 1]] += "    " + line + "\n";
        }
    }
    return found;
}

} // namespace

std::string symbolizedStack(const std::string& record) {
    // "<file>(+0x<offset>)[0x<address>]": a frame where the file exports no symbol.
    static const std::regex frame(R"(^(.+)\((\+0x[0-9a-fA-F]+)\) ?\[0x[0-9a-fA-F]+\]$)");
    const auto lines = linesOf(record);
    std::map<std::string, std::vector<std::string>> offsets;
    // Drops the plus sign, "+0x1f" to "0x1f"; the lookup below must form the same key.
    for (const auto& line : lines)
        if (std::smatch m; std::regex_match(line, m, frame))
            offsets[m[1]].push_back(m[2].str().substr(1));
    std::map<std::string, std::map<std::string, std::string>> names;
    for (const auto& [module, wanted] : offsets)
        names[module] = lookUp(module, wanted);
    std::string out;
    for (const auto& line : lines) {
        out += line + "\n";
        if (std::smatch m; std::regex_match(line, m, frame)) {
            const auto& known = names[m[1]];
            if (const auto it = known.find(m[2].str().substr(1)); it != known.end())
                out += it->second;
        }
    }
    return out;
}

std::string crashRecords(const fs::path& logFolder) {
    std::vector<fs::path> files;
    std::error_code error;
    // A folder that can't be read gives no files, and so an empty result, not an exception.
    for (fs::directory_iterator it(logFolder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".log")
            files.push_back(it->path());
    // The names end in their creation time.
    std::sort(files.begin(), files.end());
    // Without its last character, since linesOf returns lines without their newline.
    const std::string end(fatalSignal::stackEnd.substr(0, fatalSignal::stackEnd.size() - 1));
    std::string records;
    for (const auto& file : files) {
        std::string record;
        bool inRecord = false;
        for (const auto& line : linesOf(readText(file))) {
            if (line.find(" ended by signal ") != std::string::npos) {
                inRecord = true;
                record.clear();
            }
            if (!inRecord)
                continue;
            record += line + "\n";
            if (line == end) {
                records += symbolizedStack(record);
                inRecord = false;
            }
        }
        // Cut short: the process went before its record ended.
        if (inRecord)
            records += symbolizedStack(record);
    }
    return records;
}

} // namespace vlm::test
