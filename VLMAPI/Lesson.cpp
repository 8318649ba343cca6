/*
 * Moves a lesson between its struct, its JSON form and the requests that create it. Lesson and
 * LessonResponse go both ways, while the create records are only written: LessonCreateRequest
 * names an uploaded package by its signed id, and LessonParams puts the package's bytes into a
 * multipart form. All of them take the text of the kind from Lesson::kindText.
 */
#include "VLMAPI/Lesson.h"

#include <QFile>

#include <system_error>

namespace vlm {

// Anything but project comes out as "thumbnails", so a new Kind needs its own text here and in
// kindFromText.
std::string Lesson::kindText(Kind kind) { return kind == Kind::project ? "project" : "thumbnails"; }

std::optional<Lesson::Kind> Lesson::kindFromText(const std::string& text) {
    if (text == "project")
        return Kind::project;
    if (text == "thumbnails")
        return Kind::thumbnails;
    return std::nullopt;
}

namespace {
Lesson::Kind readKind(const JsonReader& r) {
    auto text = r.required<std::string>("kind");
    auto kind = Lesson::kindFromText(text);
    // Unknown text fails the whole lesson instead of falling back to the default kind.
    if (!kind)
        throw DecodingError("Cannot initialize Kind from invalid String value " + text);
    return *kind;
}
} // namespace

Lesson Lesson::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "Lesson");
    Lesson l;
    l.title = r.optionalShownText("title");
    l.kind = readKind(r);
    l.packageUrl = r.optional<QUrl>("packageUrl");
    l.firstUploadAttempt = r.optional<Date>("firstUploadAttempt");
    l.failureCount = r.optional<std::int64_t>("failureCount");
    return l;
}

nlohmann::json Lesson::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.setOptional("title", title);
    w.set("kind", kindText(kind));
    // Written by hand because the URL has to become text first. The fully encoded form is what the
    // strict parse in jsonUrl can read back.
    if (packageUrl)
        w.set("packageUrl", packageUrl->toString(QUrl::FullyEncoded).toStdString());
    w.setDate("firstUploadAttempt", firstUploadAttempt);
    w.setOptional("failureCount", failureCount);
    return w.take();
}

LessonResponse LessonResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {r.required<Lesson>("lesson")};
}

nlohmann::json LessonResponse::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("lesson", lesson.toJson(coding));
    return w.take();
}

nlohmann::json LessonCreateRequest::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.setOptional("title", title);
    w.set("kind", Lesson::kindText(kind));
    w.set("package", package);
    return w.take();
}

nlohmann::json LessonCreateRequestWrapper::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("lesson", lesson.toJson(coding));
    return w.take();
}

// Fields are added before the file is opened, so when this throws the request already holds the
// title and kind and must not be sent.
void LessonParams::encode(MultipartAPIRequest& request) const {
    if (title)
        request.addTextField("lesson[title]", *title);
    request.addTextField("lesson[kind]", Lesson::kindText(kind));
    QFile file(QString::fromStdString(package.string()));
    if (!file.open(QIODevice::ReadOnly))
        throw std::filesystem::filesystem_error("Cannot read the lesson package", package,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    // Only the file name goes into the form, not its local folder. The whole package is read into
    // memory at once.
    request.addFileField("lesson[package]", package.filename().string(), file.readAll(), "application/zip");
}

} // namespace vlm
