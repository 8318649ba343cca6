/*
 * Builds the request body from the inside out: the request wraps the update, the update lists its
 * files, and each level passes on the same coding.
 */
#include "Velmora/Models/Api/RawFootage.h"

namespace vlm {

nlohmann::json RawFootageFile::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("folderName", folderName);
    w.set("fileName", fileName);
    return w.take();
}

nlohmann::json RawFootageUpdate::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.setOptional("zipFile", zipFile);
    // An unset list writes no "files" key, while an empty one is sent as [].
    if (files) {
        auto list = nlohmann::json::array();
        for (const auto& f : *files)
            list.push_back(f.toJson(coding));
        w.set("files", std::move(list));
    }
    return w.take();
}

nlohmann::json RawFootageUpdateRequest::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("rawFootage", rawFootage.toJson(coding));
    return w.take();
}

} // namespace vlm
