/*
 * Converts the values of the multipart web calls to and from JSON. Request bodies are written
 * through a JsonWriter and answers are read through a JsonReader, both working with the coding the
 * caller passes in. Nested parts use their own converters with that same coding. Requests are only
 * written and the two top-level answers only read, while PartURL goes both ways.
 */
#include "Velmora/Models/Api/MultipartRecords.h"

namespace vlm {

std::string serviceText(MultipartService service) { return service == MultipartService::r2 ? "r2" : "amazon"; }

// Undoes serviceText. The match is case-sensitive, so "R2" or an empty text gives nullopt instead
// of falling back to a default service.
std::optional<MultipartService> serviceFromText(const std::string& text) {
    if (text == "amazon")
        return MultipartService::amazon;
    if (text == "r2")
        return MultipartService::r2;
    return std::nullopt;
}

nlohmann::json MultipartInitiateRequest::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("filename", filename);
    w.set("contentType", contentType);
    w.set("service", serviceText(service));
    w.set("byteSize", byteSize);
    w.set("partSize", partSize);
    w.set("checksum", checksum);
    return w.take();
}

MultipartInitiateResponse::PartURL MultipartInitiateResponse::PartURL::fromJson(const nlohmann::json& json,
                                                                                const JsonCoding& coding) {
    JsonReader r(json, coding, "PartURL");
    return {r.required<std::int64_t>("partNumber"), r.required<std::string>("url")};
}

nlohmann::json MultipartInitiateResponse::PartURL::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("partNumber", partNumber);
    w.set("url", url);
    return w.take();
}

MultipartInitiateResponse MultipartInitiateResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    MultipartInitiateResponse out;
    out.uploadId = r.required<std::string>("uploadId");
    out.key = r.required<std::string>("key");
    out.partUrls = r.required<std::vector<PartURL>>("partUrls");
    return out;
}

nlohmann::json MultipartCompleteRequest::CompletedPart::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("partNumber", partNumber);
    w.set("etag", etag);
    return w.take();
}

nlohmann::json MultipartCompleteRequest::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("key", key);
    w.set("service", serviceText(service));
    // Starting from an explicit array makes an empty parts vector come out as [] and not as null.
    // The parts keep the vector's order; nothing is sorted here.
    auto list = nlohmann::json::array();
    for (const auto& p : parts)
        list.push_back(p.toJson(coding));
    w.set("parts", std::move(list));
    w.set("filename", filename);
    w.set("contentType", contentType);
    w.set("byteSize", byteSize);
    w.set("checksum", checksum);
    return w.take();
}

MultipartCompleteResponse MultipartCompleteResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    // The braces fill the fields in declaration order, signedId and then key. Both are strings, so
    // swapping them would still compile.
    return {r.required<std::string>("signedId"), r.required<std::string>("key")};
}

nlohmann::json MultipartAbortRequest::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("key", key);
    w.set("service", serviceText(service));
    return w.take();
}

} // namespace vlm
