// The developer tools' command line: the shared check on a table of command lines, then the real tool and
// bench programs of this build run with --help and with an option none of them knows, in an empty folder that
// must stay empty (a tool that took "--help" for its folder wrote clips into one of that name).
#include "tools/ToolArguments.h"

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm::tools {
namespace {

TEST(ToolArguments, HelpPrintsTheUsageAndAnUnknownOptionEndsTheTool) {
    struct Case {
        const char* what;
        std::vector<const char*> arguments;
        std::optional<int> exit;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char*> argv{"tool"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(checkArguments(int(argv.size()), argv.data(), "usage: tool FOLDER",
                                 {{"--camera", true}, {"--no-face"}, {"--rounds="}, {"--benchmark_*"}}),
                  c.exit);
    }
}

struct Run {
    int exit = -1;
    std::string out, err;
};

// The program run to its end in `folder`; a program still running after the deadline is killed and fails.
Run runTool(const std::string& program, const QStringList& arguments, const std::filesystem::path& folder) {
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    process.start(QString::fromStdString(std::string(VLM_TOOL_BIN_DIR) + "/" + program), arguments);
    Run run;
    if (!process.waitForStarted(60000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(10000);
        ADD_FAILURE() << program << " " << arguments.join(' ').toStdString() << " did not end";
        return run;
    }
    run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

TEST(ToolPrograms, EachPrintsItsUsageForHelpAndRefusesAnUnknownOption) {
    const QStringList programs = QString(VLM_TOOL_PROGRAMS).split(',', Qt::SkipEmptyParts);
    ASSERT_FALSE(programs.isEmpty());
    for (const auto& name : programs) {
        const auto program = name.toStdString();
        SCOPED_TRACE(program);
        test::TempDir folder;
        const auto help = runTool(program, {"--help"}, folder.path());
        EXPECT_EQ(help.exit, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: " + program, 0), 0u) << help.out;

        const auto unknown = runTool(program, {"--no-such-option"}, folder.path());
        EXPECT_EQ(unknown.exit, 2) << unknown.out;
        EXPECT_NE(unknown.err.find("unknown option: --no-such-option"), std::string::npos) << unknown.err;
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()))
            << "the tool wrote into the folder it was run in";
    }
}

} // namespace
} // namespace vlm::tools
