// The programs' command line: the shared check on a table of command lines, then every program of this build
// (the application, the services, the test helpers, the tools and the benches; the build lists them,
// checked-programs.txt) and every Python program of the tree run with --help and with an option none of them
// knows, in an empty folder with the data, state, cache and temporary folders inside it, which must stay
// empty (a tool that took "--help" for its folder wrote clips into one of that name; a bench ran whole).
#include "TYHelpers/ToolArguments.h"

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vlm::tools {
namespace {

namespace fs = std::filesystem;

TEST(ToolArguments, HelpPrintsTheUsageAndAnUnknownOptionEndsTheTool) {
    struct Case {
        const char* what;
        std::vector<const char*> arguments;
        std::optional<int> exit;
        bool qt = false; // checked against Qt's options rather than the tool's
    };
    const std::vector<Case> cases{
        {"positional only", {"FOLDER", "12", "-5", "-0.5"}, std::nullopt},
        {"no arguments", {}, std::nullopt},
        {"--help", {"FOLDER", "--help"}, 0},
        {"-h", {"-h"}, 0},
        {"an unknown option", {"FOLDER", "--bogus"}, 2},
        {"a single dash option", {"-x"}, 2},
        {"a known flag", {"--no-face", "FOLDER"}, std::nullopt},
        {"a value, even one that looks like an option", {"--camera", "--help"}, std::nullopt},
        {"a value in the same argument", {"--camera=handcam"}, std::nullopt},
        {"a flag given a value", {"--no-face=1"}, 2},
        {"a value missing", {"FOLDER", "--camera"}, 2},
        {"the equals form", {"--rounds=3"}, std::nullopt},
        {"a prefix", {"--benchmark_filter=Call"}, std::nullopt},
        {"after --", {"--", "--bogus"}, std::nullopt},
        {"a tool's option with one dash less", {"-camera", "handcam"}, 2},
        {"Qt's platform", {"-platform", "offscreen"}, std::nullopt, true},
        {"Qt's platform with two dashes", {"--platform", "offscreen"}, std::nullopt, true},
        {"Qt's option in the same argument", {"-style=Fusion", "--qwindowtitle=x"}, std::nullopt, true},
        {"Qt's flag", {"--reverse"}, std::nullopt, true},
        {"Qt's debugger", {"-qmljsdebugger=port:3768,block"}, std::nullopt, true},
        {"Qt's option without its value", {"-platform"}, 2, true},
        {"an option Qt does not know", {"-platform", "xcb", "--bogus"}, 2, true},
        {"--help among Qt's options", {"-reverse", "--help"}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char*> argv{"tool"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const auto exit =
            c.qt ? checkArguments(int(argv.size()), argv.data(), "usage: tool", qtApplicationOptions())
                 : checkArguments(int(argv.size()), argv.data(), "usage: tool FOLDER",
                                  {{"--camera", true}, {"--no-face"}, {"--rounds="}, {"--benchmark_*"}});
        EXPECT_EQ(exit, c.exit);
    }
}

// A program as it is started: its name (what its usage begins with), then the command that runs it.
struct Program {
    std::string name;
    std::string command;
    std::vector<std::string>
        leading; // before the arguments under test: a script's path after its interpreter
    bool python = false;
};

// Every program of the build but the test programs, as the build listed them.
std::vector<Program> builtPrograms() {
    std::vector<Program> programs;
    std::ifstream list(VLM_CHECKED_PROGRAMS);
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            programs.push_back({fs::path(line).filename().string(), line, {}});
    return programs;
}

// The Python programs of the source tree (a file with a main()), run by the interpreter their first line
// names.
std::vector<Program> pythonPrograms() {
    std::vector<Program> programs;
    const fs::path binary = fs::weakly_canonical(VLM_BINARY_DIR);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(VLM_SOURCE_DIR, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        const auto name = path.filename().string();
        if (it->is_directory(ec)) {
            // Build trees (this one may lie inside the source tree), Git's and editors' folders.
            if (name.starts_with('.') || name == "build" || fs::exists(path / "CMakeCache.txt", ec) ||
                fs::equivalent(path, binary, ec))
                it.disable_recursion_pending();
            continue;
        }
        if (path.extension() != ".py")
            continue;
        std::ifstream file(path);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        if (text.find("def main(") == std::string::npos)
            continue;
        Program program{name, "python3", {}, true};
        if (text.starts_with("#!")) {
            std::istringstream first(text.substr(2, text.find('\n') - 2));
            first >> program.command;
            for (std::string word; first >> word;)
                program.leading.push_back(word);
        }
        program.leading.push_back(path.string());
        programs.push_back(std::move(program));
    }
    std::sort(programs.begin(), programs.end(),
              [](const Program& a, const Program& b) { return a.name < b.name; });
    return programs;
}

std::vector<Program> allPrograms() {
    auto programs = builtPrograms();
    auto scripts = pythonPrograms();
    programs.insert(programs.end(), scripts.begin(), scripts.end());
    return programs;
}

struct Run {
    int exit = -1;
    std::string out, err;
};

// The program run to its end in `folder`, its data, state, configuration, cache and temporary folders inside
// it; a program still running after the deadline is killed and fails.
Run runProgram(const Program& program, const QString& argument, const fs::path& folder) {
    QProcess process;
    const auto inside = [&](const char* sub) { return QString::fromStdString((folder / sub).string()); };
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", inside("data"));
    environment.insert("XDG_STATE_HOME", inside("state"));
    environment.insert("XDG_CONFIG_HOME", inside("config"));
    environment.insert("XDG_CACHE_HOME", inside("cache"));
    environment.insert("TMPDIR", inside("tmp"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    QStringList arguments;
    for (const auto& a : program.leading)
        arguments << QString::fromStdString(a);
    arguments << argument;
    process.start(QString::fromStdString(program.command), arguments);
    Run run;
    if (!process.waitForStarted(60000) || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(10000);
        ADD_FAILURE() << program.name << " " << argument.toStdString() << " did not end within a minute";
        return run;
    }
    run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

std::string namesOf(const std::vector<Program>& programs) {
    std::string names;
    for (const auto& p : programs)
        names += p.name + " ";
    return names;
}

// The list is the build's own: the application and its services are on it, and each listed program was built.
TEST(Programs, TheListHoldsEveryProgramOfTheBuild) {
    const auto built = builtPrograms();
    const auto has = [&](const std::string& name) {
        return std::any_of(built.begin(), built.end(), [&](const Program& p) { return p.name == name; });
    };
    for (const char* name : {"velmora", "corrabin", "mirelet", "vlm-composition-resources",
                             "velmora-screenshots", "VelmoraProjectApproveHelper", "xpchostile"})
        EXPECT_TRUE(has(name)) << name << " is not on the list: " << namesOf(built);
    for (const auto& p : built) {
        EXPECT_TRUE(fs::is_regular_file(p.command)) << p.command;
        EXPECT_FALSE(p.name.ends_with("Tests")) << p.name << " is a test program";
    }
    const auto scripts = pythonPrograms();
    EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const Program& p) {
        return p.name == "make_baseline_models.py";
    })) << namesOf(scripts);
}

// A program run with --help and with an unknown option.
class EachProgram : public testing::Test {
public:
    explicit EachProgram(Program program) : m_program(std::move(program)) {}

    void TestBody() override {
        test::TempDir folder;
        const auto help = runProgram(m_program, "--help", folder.path());
        EXPECT_EQ(help.exit, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: " + m_program.name, 0), 0u) << help.out;

        const auto unknown = runProgram(m_program, "--no-such-option", folder.path());
        EXPECT_EQ(unknown.exit, 2) << unknown.out << unknown.err;
        EXPECT_NE(unknown.err.find("usage: " + m_program.name), std::string::npos) << unknown.err;
        EXPECT_NE(unknown.err.find(m_program.python ? "error:" : "unknown option: --no-such-option"),
                  std::string::npos)
            << unknown.err;
        EXPECT_TRUE(fs::is_empty(folder.path()))
            << "the program wrote into the folder it was run in or into its own folders";
    }

private:
    Program m_program;
};

// One test a program, named after it ("EachProgram.vlm_road"), so ctest runs them side by side.
[[maybe_unused]] const bool registered = [] {
    for (auto& program : allPrograms()) {
        std::string name = program.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
            '_');
        testing::RegisterTest("EachProgram", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [program]() -> testing::Test* { return new EachProgram(program); });
    }
    return true;
}();

} // namespace
} // namespace vlm::tools
