// The renderer's output path handling and failure report, and the stored form of a render job.
#include "Rendering/RenderJob.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererFail.h"
#include "Rendering/Exporter.h"
#include "RenderComposition/Composition.h"
#include "ImageProcessing/ImageProcessor.h"

#include "Platform/Media/ColourConversion.h"
#include "Platform/Media/FFmpegHandles.h"
#include "Rendering/FramePlanes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

extern "C" {
#include <libswscale/swscale.h>
}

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

ff::Frame yuvFrame(int width, int height) {
    ff::Frame f = ff::makeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    f->colorspace = AVCOL_SPC_BT709;
    f->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        throw std::bad_alloc();
    return f;
}

// The colour step on a render's 4:2:0 frames makes the frame that the step on its RGBA picture made, with the
// picture made and turned back as the export session and the writer did it (libswscale): luma within what that
// round trip loses, chroma within what a box and a bicubic 2x2 average differ by on smooth colour. Colours the
// step pushes out of RGB are cut there, as in the picture.
TEST(Renderer, TheColourStepOnFramePlanesMakesTheFrameTheStepOnTheRgbaPictureMade) {
    const int w = 64, h = 48;
    auto asPicture = [&](const AVFrame* frame) {
        ff::ScaleContext toRgba(sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGBA,
                                               SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        media::setColourConversion(toRgba.get(), frame, true);
        cv::Mat rgba(h, w, CV_8UC4);
        uint8_t* planes[4] = {rgba.data};
        int strides[4] = {static_cast<int>(rgba.step)};
        sws_scale(toRgba.get(), frame->data, frame->linesize, 0, h, planes, strides);
        return rgba;
    };
    auto asFrame = [&](const cv::Mat& rgba) {
        ff::Frame out = yuvFrame(w, h);
        ff::ScaleContext toYuv(sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                              nullptr, nullptr));
        sws_setColorspaceDetails(toYuv.get(), sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709),
                                 0, 0, 1 << 16, 1 << 16);
        const uint8_t* planes[4] = {rgba.data};
        const int strides[4] = {static_cast<int>(rgba.step)};
        sws_scale(toYuv.get(), planes, strides, 0, h, out->data, out->linesize);
        return out;
    };

    // Footage-like colour made from RGB, so inside what RGB holds, with a block of bright strong red that the
    // adjustments drive out of it.
    cv::Mat scene(h, w, CV_8UC4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            scene.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uchar>(30 + 3 * x), static_cast<uchar>(60 + 3 * y),
                                                  static_cast<uchar>(200 - 2 * x - y), 255);
    scene(cv::Rect(40, 8, 16, 16)).setTo(cv::Scalar(250, 40, 30, 255));
    const ff::Frame source = asFrame(scene);
    const YuvPlanes in = framePlanes(source.get());

    // Nearly nothing asked for: the frame comes back as it went in, within rounding. (Through the picture and
    // libswscale it came back about 1.7 levels darker, blue 5 of 255 lower.)
    {
        ff::Frame back = yuvFrame(w, h);
        YuvPlanes out = framePlanes(back.get());
        Renderer::framePlaneProcessor(std::make_shared<ImageProcessor>(1e-6, 0, 1, 1))(in, out);
        EXPECT_LE(cv::norm(out.y, in.y, cv::NORM_INF), 1);
        EXPECT_LE(cv::norm(out.u, in.u, cv::NORM_INF), 1);
        EXPECT_LE(cv::norm(out.v, in.v, cv::NORM_INF), 1);
    }
    // A colour outside RGB (blue below 0) is adjusted as the RGB colour the picture holds, (85, 17, 0): with
    // contrast 0.8 that is (94, 39, 25), Y'CbCr (59, 116, 153); the colour itself would have given (57, 106, 154).
    {
        YuvPlanes strong = YuvPlanes::allocate(8, 8), out = YuvPlanes::allocate(8, 8);
        strong.y.setTo(40);
        strong.u.setTo(100);
        strong.v.setTo(160);
        Renderer::framePlaneProcessor(std::make_shared<ImageProcessor>(0, 0, 0.8, 1))(strong, out);
        EXPECT_NEAR(cv::mean(out.y)[0], 58.7, 1);
        EXPECT_NEAR(cv::mean(out.u)[0], 116.3, 1);
        EXPECT_NEAR(cv::mean(out.v)[0], 152.7, 1);
    }
    for (const ImageProcessor& colour : {ImageProcessor(0.8, 0.05, 1.1, 1.3), ImageProcessor(0, -0.1, 0.8, 0.5),
                                         ImageProcessor(-0.5, 0, 1, 1)}) {
        SCOPED_TRACE(testing::Message() << colour.vibrance << " " << colour.brightness << " " << colour.contrast
                                        << " " << colour.saturation);
        const auto shared = std::make_shared<ImageProcessor>(colour);
        cv::Mat picture(h, w, CV_8UC4);
        Renderer::frameProcessor(shared)(asPicture(source.get()), picture);
        const ff::Frame throughPicture = asFrame(picture);

        ff::Frame direct = yuvFrame(w, h);
        YuvPlanes out = framePlanes(direct.get());
        Renderer::framePlaneProcessor(shared)(in, out);

        const YuvPlanes expected = framePlanes(throughPicture.get());
        for (int p = 0; p < 3; ++p) {
            const cv::Mat& a = p == 0 ? out.y : p == 1 ? out.u : out.v;
            const cv::Mat& b = p == 0 ? expected.y : p == 1 ? expected.u : expected.v;
            cv::Mat difference;
            cv::absdiff(a, b, difference);
            double worst = 0;
            cv::minMaxLoc(difference, nullptr, &worst);
            const double mean = cv::mean(difference)[0];
            EXPECT_LE(worst, p == 0 ? 4 : 6) << "plane " << p << ", mean " << mean;
            EXPECT_LE(mean, p == 0 ? 2.0 : 1.0) << "plane " << p;
        }
        EXPECT_GT(cv::norm(out.y, in.y, cv::NORM_INF) + cv::norm(out.u, in.u, cv::NORM_INF), 10)
            << "the adjustment changed the frame";
    }
}

// Frames of odd sizes: the last column and row of chroma come from the pixels there are, and the rest of the
// frame is what the even frame around it gives.
TEST(Renderer, TheColourStepOnFramePlanesTakesFramesOfOddSizes) {
    YuvPlanes even = YuvPlanes::allocate(38, 22);
    cv::randu(even.y, 16, 236);
    cv::randu(even.u, 16, 241);
    cv::randu(even.v, 16, 241);
    YuvPlanes odd{even.y(cv::Rect(0, 0, 37, 21)).clone(), even.u.clone(), even.v.clone()};
    const auto colour = std::make_shared<ImageProcessor>(0.4, 0.02, 1.2, 0.9);
    YuvPlanes evenOut = YuvPlanes::allocate(38, 22), oddOut = YuvPlanes::allocate(37, 21);
    Renderer::framePlaneProcessor(colour)(even, evenOut);
    Renderer::framePlaneProcessor(colour)(odd, oddOut);
    EXPECT_EQ(cv::norm(oddOut.y, evenOut.y(cv::Rect(0, 0, 37, 21)), cv::NORM_INF), 0);
    const cv::Rect whole(0, 0, 18, 10);
    EXPECT_EQ(cv::norm(oddOut.u(whole), evenOut.u(whole), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(oddOut.v(whole), evenOut.v(whole), cv::NORM_INF), 0);
    // The corner sample has one pixel under it: its own chroma, adjusted.
    YuvPlanes corner{odd.y(cv::Rect(36, 20, 1, 1)).clone(), odd.u(cv::Rect(18, 10, 1, 1)).clone(),
                     odd.v(cv::Rect(18, 10, 1, 1)).clone()};
    YuvPlanes cornerOut = YuvPlanes::allocate(1, 1);
    Renderer::framePlaneProcessor(colour)(corner, cornerOut);
    EXPECT_EQ(cornerOut.u.at<uchar>(0, 0), oddOut.u.at<uchar>(10, 18));
    EXPECT_EQ(cornerOut.v.at<uchar>(0, 0), oddOut.v.at<uchar>(10, 18));
    EXPECT_EQ(cornerOut.y.at<uchar>(0, 0), oddOut.y.at<uchar>(20, 36));
}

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

// A movie made again (for its music) over one staff reviewed: the earlier movie stays until the new one takes
// its place, and a render that fails or is cancelled leaves it as it was, with nothing beside it.
TEST(Renderer, AFailedOrCancelledRenderLeavesTheEarlierMovieAndNothingElse) {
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
        bool earlierWhileExporting = false;
        Renderer renderer("main", composition(), fakeExport([&](const fs::path& temporary, CancellationToken token) {
            earlierWhileExporting = test::readText(output) == "an earlier render";
            c.middle(temporary, token);
        }));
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
        EXPECT_TRUE(earlierWhileExporting) << "the earlier movie was gone while the new one was made";
        EXPECT_EQ(test::readText(output), "an earlier render");
        EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator()), 1)
            << "a partial or temporary file was left";
    }
    // A render that succeeds replaces it.
    Renderer renderer("main", composition(), fakeExport([](const fs::path&, CancellationToken) {}));
    renderer.render(output, {});
    EXPECT_EQ(test::readText(output), "frames");
    EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator()), 1);
}

// No file of its own at the output, none there before or an earlier movie there still.
TEST(Renderer, AnExportThatLeavesNoFileOfItsOwnFails) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier movie there" : "nothing there");
        test::TempDir data;
        if (earlier)
            std::ofstream(data / "main.mp4") << "an earlier render";
        Renderer renderer("main", composition(), fakeExport({}, false));
        try {
            renderer.render(data / "main.mp4", {});
            ADD_FAILURE() << "no file, no success";
        } catch (const RendererFail& e) {
            EXPECT_EQ(e.failCase(), RendererFail::Case::outputRenderNotCreated);
        }
        if (earlier) {
            EXPECT_EQ(test::readText(data / "main.mp4"), "an earlier render");
        }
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
