// The renderer's output path handling and failure report, and the stored form of a render job.
#include "Rendering/RenderJob.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererFail.h"
#include "Rendering/Exporter.h"
#include "RenderComposition/Composition.h"
#include "ImageProcessing/ImageProcessor.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vlm {
namespace {

namespace fs = std::filesystem;

RenderPlan emptyPlan() {
    auto dropzone = std::make_shared<DropzoneDisplayDetails>("Skydive Test", std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt, std::nullopt, std::nullopt);
    return RenderPlan({}, std::nullopt, MediaTime::zero(), MediaTime::seconds(6), std::nullopt, std::nullopt, {}, dropzone,
                      {RenderKind::main, RenderSource::both});
}

std::shared_ptr<Composition> composition(ImageRenderConfig config = {}) {
    return std::make_shared<Composition>(emptyPlan(), RenderFormat{Resolution::_720p, false}, config, true);
}

// An exporter that writes a temporary file, then either renames it into place or stops as told.
class FakeExporter : public Exporter {
public:
    using Middle = std::function<void(const fs::path& temporary, CancellationToken)>;
    explicit FakeExporter(Middle middle, bool writes = true) : m_middle(std::move(middle)), m_writes(writes) {}

    QCoro::Task<void> exportTo(fs::path output, ProgressHandler progress) override {
        if (!m_writes)
            co_return;
        const auto temporary = output.parent_path() / ("." + output.filename().string() + ".partial");
        std::ofstream(temporary) << "frames";
        try {
            m_middle(temporary, m_cancel.token());
            m_cancel.token().throwIfCancelled();
        } catch (...) {
            fs::remove(temporary);
            throw;
        }
        if (progress)
            progress(0.5f);
        fs::rename(temporary, output);
    }
    void cancel() override { m_cancel.cancel(); }

private:
    Middle m_middle;
    bool m_writes;
    CancellationSource m_cancel;
};

Renderer::MakeExporter fakeExport(FakeExporter::Middle middle, bool writes = true) {
    return [middle, writes](std::shared_ptr<Composition>, std::shared_ptr<const ImageProcessorProtocol>, const std::string&) {
        return std::make_shared<FakeExporter>(middle, writes);
    };
}

class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentVariable() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(RenderJob, FileNamesKeepLettersDigitsDashesAndSpaces) {
    const std::pair<const char*, const char*> cases[] = {
        {"main/both 4k", "main_both 4k.renderjob.json"},
        {"a/b:c", "a_b_c.renderjob.json"},
        {"Sprung-Ölberg 2", "Sprung-Ölberg 2.renderjob.json"},
        {"../../etc/passwd", "______etc_passwd.renderjob.json"},
    };
    for (const auto& [name, file] : cases) {
        RenderJob job{name, emptyPlan(), {Resolution::_720p, false}, {}};
        EXPECT_EQ(job.fileName(), file);
    }
}

TEST(RenderJob, CapturesOnlyWhenAskedAndReadsBackAnEqualJob) {
    test::TempDir dir;
    ImageRenderConfig config;
    config.vidBrightness = 0.25;
    const RenderJob job{"main/both", emptyPlan(), {Resolution::_1080p, true}, config};
    {
        EnvironmentVariable unset(RenderJob::captureDirectoryVariable, "");
        test::LogCapture log;
        job.captureIfRequested();
        EXPECT_TRUE(log.texts().empty());
    }
    const auto cwd = fs::current_path();
    fs::current_path(dir.path());
    {
        EnvironmentVariable relative(RenderJob::captureDirectoryVariable, "jobs/deeper");
        test::LogCapture log;
        job.captureIfRequested();
        const auto file = dir / "jobs" / "deeper" / "main_both.renderjob.json";
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(log.texts(log::Info), std::vector<std::string>{"[RenderJob] captured " + (fs::current_path() / "jobs/deeper" / job.fileName()).string()});
        const auto text = test::readText(file);
        EXPECT_LT(text.find("\"imageConfig\""), text.find("\"name\""));
        EXPECT_LT(text.find("\"name\""), text.find("\"renderFormat\""));
        EXPECT_LT(text.find("\"renderFormat\""), text.find("\"renderPlan\""));
        const auto loaded = RenderJob::load(file);
        EXPECT_EQ(loaded.toJson(), job.toJson());
    }
    fs::current_path(cwd);
    {
        // A folder that cannot be made: logged, the render goes on.
        std::ofstream(dir / "blocker") << "x";
        EnvironmentVariable blocked(RenderJob::captureDirectoryVariable, (dir / "blocker" / "jobs").c_str());
        test::LogCapture log;
        EXPECT_NO_THROW(job.captureIfRequested());
        const auto errors = log.texts(log::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("[RenderJob] capture failed for main/both: ", 0), 0u);
    }
}

TEST(Renderer, DecidesColourAdjustmentFromTheVideoValues) {
    ImageRenderConfig neutral;
    EXPECT_FALSE(Renderer::hasColourAdjustment(neutral));
    for (auto field : {&ImageRenderConfig::vidVibrance, &ImageRenderConfig::vidBrightness, &ImageRenderConfig::vidContrast,
                       &ImageRenderConfig::vidSaturation}) {
        ImageRenderConfig changed;
        changed.*field += 0.1;
        EXPECT_TRUE(Renderer::hasColourAdjustment(changed));
        changed.*field = std::nan("");
        EXPECT_TRUE(Renderer::hasColourAdjustment(changed));
    }
}

// A processor whose pictures come out smaller than they went in.
struct HalvingProcessor final : ImageProcessorProtocol {
    Image process(const Image& image) const override {
        return Image(image.mat()(cv::Rect(0, 0, image.width() / 2, image.height() / 2)).clone());
    }
    void processFrame(const YuvPlanes& in, YuvPlanes& out) const override { in.copyTo(out); }
};

// The frame step writes straight into the encoder's frame what the processor makes of the picture: the colour
// adjustment exactly as process() gives it, another processor's smaller result over the top left on black.
TEST(Renderer, TheFrameStepWritesWhatTheProcessorMakesIntoTheFrame) {
    cv::Mat from(36, 50, CV_8UC4);
    cv::randu(from, cv::Scalar::all(0), cv::Scalar::all(256));
    const auto colour = std::make_shared<ImageProcessor>(0.8, 0.05, 1.1, 1.3);
    cv::Mat into(from.size(), CV_8UC4, cv::Scalar::all(77));
    Renderer::frameProcessor(colour)(from, into);
    EXPECT_EQ(cv::norm(into, colour->process(Image(from)).mat(), cv::NORM_INF), 0);

    cv::Mat halved(from.size(), CV_8UC4, cv::Scalar::all(77));
    Renderer::frameProcessor(std::make_shared<HalvingProcessor>())(from, halved);
    const cv::Rect top(0, 0, 25, 18);
    EXPECT_EQ(cv::norm(halved(top), from(top), cv::NORM_INF), 0);
    EXPECT_EQ(cv::countNonZero(halved.reshape(1)) , cv::countNonZero(from(top).clone().reshape(1)))
        << "black outside the result";
}

TEST(Renderer, OutputPathsAreConfinedToTheFolderAndFoldersInTheWayAreKept) {
    test::TempDir data;
    test::TempDir elsewhere;
    fs::create_directories(data / "folder.mp4" / "inner");
    struct Case {
        fs::path output;
        bool refused;
    };
    const Case cases[] = {
        {elsewhere / "out.mp4", true},
        {data / ".." / "out.mp4", true},
        {data / "folder.mp4", true},
        {data / "new" / "deeper" / "out.mp4", false}, // parents made inside the folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.string());
        Renderer renderer("main", composition(), fakeExport([](const fs::path&, CancellationToken) {}));
        renderer.confineOutputTo(data.path());
        if (c.refused) {
            EXPECT_THROW(renderer.render(c.output, {}), Renderer::OutputRefused);
        } else {
            renderer.render(c.output, {});
            EXPECT_EQ(test::readText(c.output), "frames");
        }
    }
    EXPECT_TRUE(fs::is_directory(data / "folder.mp4" / "inner"));
    EXPECT_FALSE(fs::exists(elsewhere / "out.mp4"));
}

TEST(Renderer, AFailedOrCancelledRenderLeavesNothingAtTheOutput) {
    test::TempDir data;
    const auto output = data / "main.mp4";
    struct Case {
        const char* name;
        std::function<void(const fs::path&, CancellationToken)> middle;
        bool cancellation;
    };
    const Case cases[] = {
        {"failure", [](const fs::path&, CancellationToken) { throw std::runtime_error("encoder gone"); }, false},
        // The export cut short by the renderer's cancel.
        {"cancel", [](const fs::path&, CancellationToken) { throw CancellationError(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(output) << "an earlier render";
        Renderer renderer("main", composition(), fakeExport(c.middle));
        renderer.confineOutputTo(data.path());
        test::LogCapture log;
        if (c.cancellation) {
            EXPECT_THROW(renderer.render(output, {}), CancellationError);
            EXPECT_TRUE(log.texts(log::Error).empty());
        } else {
            EXPECT_THROW(renderer.render(output, {}), std::runtime_error);
            const auto errors = log.texts(log::Error);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].rfind("Render Failed main\npath: " + output.string() +
                                          "\nhasColourAdjustment: false\nparentExists: true\nfiles in folder: ", 0),
                      0u)
                << errors[0];
        }
        EXPECT_TRUE(fs::is_empty(data.path())) << "an old, partial or temporary file was left";
    }
}

TEST(Renderer, AnExportThatLeavesNoFileFails) {
    test::TempDir data;
    Renderer renderer("main", composition(), fakeExport({}, false));
    try {
        renderer.render(data / "main.mp4", {});
        FAIL() << "no file, no success";
    } catch (const RendererFail& e) {
        EXPECT_EQ(e.failCase(), RendererFail::Case::outputRenderNotCreated);
    }
}

TEST(Renderer, FailureReportListsTheFolder) {
    test::TempDir data;
    std::ofstream(data / "b.mp4") << "1234";
    std::ofstream(data / "a.mp4") << "12";
    std::ofstream(data / ".hidden") << "x";
    EXPECT_EQ(Renderer::failureReport("job", data / "out.mp4", true),
              "Render Failed job\npath: " + (data / "out.mp4").string() +
                  "\nhasColourAdjustment: true\nparentExists: true\nfiles in folder: 2\nPaths:\n" + (data / "a.mp4").string() +
                  " - 2\n" + (data / "b.mp4").string() + " - 4");
}

} // namespace
} // namespace vlm
