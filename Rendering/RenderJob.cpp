/*
 * Stores render requests as JSON files and makes renderers from them. toJson() and fromJson() are
 * the two halves of the format, used by save() and load(), so a key changed in one must change in
 * the other. captureIfRequested() ties the pieces together: it asks the environment for a folder,
 * derives a file name from the job's name and saves there.
 */
#include "Rendering/RenderJob.h"

#include "Platform/Log/Log.h"
#include "RenderComposition/Composition.h"
#include "Rendering/Renderer.h"
#include "TYHelpers/DomainError.h"

#include <QStandardPaths>
#include <QString>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vlm {

namespace fs = std::filesystem;

std::optional<fs::path> RenderJob::captureDirectory() {
    const char* value = std::getenv(captureDirectoryVariable);
    if (!value || !*value)
        return std::nullopt;
    std::string text = value;
    if (text.front() == '~') {
        const char* home = std::getenv("HOME");
        // The slash after the tilde is dropped too, because joining an absolute path would replace
        // the home folder: ~/jobs becomes jobs under HOME, while joining /jobs would give just
        // /jobs.
        if (home)
            return fs::path(home) / text.substr(text.size() > 1 && text[1] == '/' ? 2 : 1);
    }
    fs::path path(text);
    if (path.is_absolute())
        return path;
    std::error_code error;
    return fs::current_path(error) / path;
}

fs::path RenderJob::defaultCaptureFolder() {
    const auto base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    return fs::path(base) / "com.TessalySoftware.Velmora" / "render-jobs";
}

std::string RenderJob::fileNameFor(const std::string& name) {
    const auto text = QString::fromStdString(name);
    QString out;
    // Path separators and dots are replaced as well, so the result stays one file name: "Cut
    // 1/2.b" becomes "Cut 1_2_b" before the extension. Names that differ only in replaced
    // characters share a file, and a later save overwrites the earlier one.
    for (QChar c : text)
        out += (c.isLetterOrNumber() || c == QChar('-') || c == QChar(' ')) ? c : QChar('_');
    return out.toStdString() + "." + fileExtension;
}

nlohmann::json RenderJob::toJson() const {
    // nlohmann objects keep their keys sorted.
    nlohmann::json j = nlohmann::json::object();
    j["name"] = name;
    j["renderPlan"] = renderPlan.toJson();
    j["renderFormat"] = renderFormat;
    j["imageConfig"] = imageConfig;
    return j;
}

RenderJob RenderJob::fromJson(const nlohmann::json& j) {
    // at() throws on a missing key, so a file without one of these four is refused instead of
    // being filled in with defaults.
    return RenderJob{j.at("name").get<std::string>(), RenderPlan::fromJson(j.at("renderPlan")),
                     j.at("renderFormat").get<RenderFormat>(), j.at("imageConfig").get<ImageRenderConfig>()};
}

RenderJob RenderJob::load(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read render job " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    return fromJson(nlohmann::json::parse(text.str()));
}

void RenderJob::save(const fs::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("Cannot write render job " + file.string());
    out << toJson().dump(2);
    // Flushing brings a failed write, such as on a full disk, into the stream's state before the
    // check below; at destruction it would go unnoticed.
    out.flush();
    if (!out)
        throw std::runtime_error("Cannot write render job " + file.string());
}

void RenderJob::captureIfRequested() const {
    const auto folder = captureDirectory();
    if (!folder)
        return;
    try {
        fs::create_directories(*folder);
        const auto file = *folder / fileName();
        save(file);
        VLM_LOGI("[RenderJob] captured " + file.string());
    } catch (...) {
        VLM_LOGE("[RenderJob] capture failed for " + name + ": " + errorDescription(std::current_exception()));
    }
}

std::unique_ptr<Renderer> RenderJob::makeRenderer() const {
    auto composition = std::make_shared<Composition>(renderPlan, renderFormat, imageConfig, true);
    return std::make_unique<Renderer>(name, std::move(composition));
}

} // namespace vlm
