/*
 * Makes, copies, saves and reads the record of one render generation, and delays the reading until
 * somebody needs it. Each way of building a record ends by making a music provider from its
 * allocations, so these must be filled in first. The lazy holder moves from text to JSON to the
 * decoded value and drops each form once the next is there; JSON that cannot be decoded is kept so
 * that it can be written back.
 */
#include "Velmora/Models/Project/RenderedInfo.h"

#include "Music/MusicStore.h"
#include "Platform/Log/Log.h"
#include "RenderTypes/ModelJSON.h"
#include "TYHelpers/FastJSON.h"
#include "VLMAPI/DataFolders.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vlm {

std::shared_ptr<MusicProvider> RenderedInfo::makeMusicProvider(const QUuid& projectId,
                                                               const MusicAllocations& allocations,
                                                               std::shared_ptr<const MusicFiles> files) {
    std::vector<std::pair<RenderType, Music>> given;
    for (const auto& a : allocations.allocations)
        given.emplace_back(a.renderType, a.music);
    // Only a caller that passes no files gets the store on the application's music folder.
    if (!files)
        files = std::make_shared<const MusicStore>(DataFolders::music());
    return std::make_shared<MusicProvider>(projectId, std::nullopt, given, std::move(files));
}

// Without sources the record simply has none. The allocations are still empty here, so the
// provider starts with no music given.
RenderedInfo RenderedInfo::make(const QUuid& projectId, const VideoSourcesRef& videoSources) {
    RenderedInfo info;
    info.projectId = projectId;
    info.uuid = QUuid::createUuid();
    if (videoSources)
        info.videoSources = VideoSources::makeCopy(*videoSources);
    info.musicProvider = makeMusicProvider(projectId, info.musicAllocations);
    return info;
}

// Copying the struct would share the sources by pointer; here they are copied in depth, so either
// record can be changed without the other. The provider is new as well.
RenderedInfo RenderedInfo::reusing(const RenderedInfo& other) {
    RenderedInfo info;
    info.projectId = other.projectId;
    info.uuid = other.uuid;
    info.musicAllocations = other.musicAllocations;
    info.rendersWithoutMusic = other.rendersWithoutMusic;
    info.musicSecondsWithoutMusic = other.musicSecondsWithoutMusic;
    if (other.videoSources)
        info.videoSources = VideoSources::makeCopy(*other.videoSources);
    info.musicProvider = makeMusicProvider(info.projectId, info.musicAllocations);
    return info;
}

bool RenderedInfo::madeWithoutMusic(const RenderType& type) const {
    return std::find(rendersWithoutMusic.begin(), rendersWithoutMusic.end(), type) != rendersWithoutMusic.end();
}

std::optional<double> RenderedInfo::musicSecondsNeeded(const RenderType& type) const {
    if (const auto it = musicSecondsWithoutMusic.find(type.id()); it != musicSecondsWithoutMusic.end())
        return it->second;
    return std::nullopt;
}

std::shared_ptr<MusicSourcePicker> RenderedInfo::musicPicker() const {
    return std::make_shared<ProviderMusicPicker>(musicProvider);
}

nlohmann::json RenderedInfo::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["projectId"] = json::uuid(projectId);
    j["uuid"] = json::uuid(uuid);
    if (videoSources)
        j["videoSources"] = videoSources->toJson();
    j["musicAllocations"] = musicAllocations;
    if (!rendersWithoutMusic.empty())
        j["rendersWithoutMusic"] = rendersWithoutMusic;
    if (!musicSecondsWithoutMusic.empty())
        j["musicSecondsWithoutMusic"] = musicSecondsWithoutMusic;
    return j;
}

// Strict about what identifies the generation, lenient about its music: a bad id throws, while
// each music member has its own try, so damage in one does not cost the others.
RenderedInfo RenderedInfo::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "RenderedInfo");
    RenderedInfo info;
    info.projectId = json::required(j, "projectId", json::toUuid);
    info.uuid = json::required(j, "uuid", json::toUuid);
    if (auto sources = json::optional(j, "videoSources", VideoSources::fromJson))
        info.videoSources = *sources;
    try {
        if (const auto* v = json::optionalMember(j, "musicAllocations"))
            info.musicAllocations = v->get<MusicAllocations>();
    } catch (const std::exception&) {
        info.musicAllocations = {};
    }
    // Unreadable, the list reads empty: the movies are then taken for made with music, as before it was kept.
    try {
        if (const auto* v = json::optionalMember(j, "rendersWithoutMusic"))
            info.rendersWithoutMusic = v->get<std::vector<RenderType>>();
    } catch (const std::exception&) {
        info.rendersWithoutMusic = {};
    }
    // Unreadable, the seconds are not known: any track is then taken for long enough.
    try {
        if (const auto* v = json::optionalMember(j, "musicSecondsWithoutMusic"))
            info.musicSecondsWithoutMusic = v->get<std::map<std::string, double>>();
    } catch (const std::exception&) {
        info.musicSecondsWithoutMusic = {};
    }
    info.musicProvider = makeMusicProvider(info.projectId, info.musicAllocations);
    return info;
}

// Forgets any earlier form and failure. Only the pointer to the key is kept, so it must outlive
// this object, as a string literal does.
void LazyRenderedInfo::setJson(nlohmann::json json, const char* key) {
    m_json = std::make_shared<const nlohmann::json>(std::move(json));
    m_text.reset();
    m_value.reset();
    m_unreadable = false;
    m_key = key;
}

void LazyRenderedInfo::setText(std::string text, const char* key) {
    m_json.reset();
    m_text = std::move(text);
    m_value.reset();
    m_unreadable = false;
    m_key = key;
}

// Though const, this and value() change the mutable members, so two threads must not use the same
// object at once without a lock.
const std::shared_ptr<const nlohmann::json>& LazyRenderedInfo::json() const {
    if (m_text) {
        m_json = std::make_shared<const nlohmann::json>(json::parseFast(*m_text));
        m_text.reset();
    }
    return m_json;
}

const std::optional<RenderedInfo>& LazyRenderedInfo::value() const {
    // Once decoded, both raw forms are gone and later calls return the value directly. After a
    // failure the flag stops further attempts, so the error is logged once and not at every read.
    if ((m_text || m_json) && !m_unreadable) {
        try {
            m_value = RenderedInfo::fromJson(*json());
            m_json.reset();
        } catch (const std::exception& e) {
            VLM_LOGE(std::string("Unable to read ") + m_key + " - " + e.what());
            m_unreadable = true;
        }
    }
    return m_value;
}

// Decodes first in order to compare. An unreadable record also reads as no value, so without the
// flag's test assigning none would pass for no change and the damaged JSON would stay.
bool LazyRenderedInfo::assign(std::optional<RenderedInfo> v) {
    if (value() == v && !m_unreadable)
        return false;
    m_value = std::move(v);
    m_json.reset();
    m_text.reset();
    m_unreadable = false;
    return true;
}

// Raw JSON still held means undecoded or unreadable, and it goes out without being decoded into a
// record. Text is parsed for this at most once.
std::optional<nlohmann::json> LazyRenderedInfo::toJson() const {
    if (json())
        return *m_json;
    if (m_value)
        return m_value->toJson();
    return std::nullopt;
}

// The same pointer, or none on both sides, settles the sources without comparing clips; sources on
// one side only are unequal. The provider is left out, since each record built gets its own and
// equal records would differ by it.
bool RenderedInfo::operator==(const RenderedInfo& o) const {
    const bool sameSources = videoSources == o.videoSources ||
                             (videoSources && o.videoSources && videoSources->equals(*o.videoSources));
    return projectId == o.projectId && uuid == o.uuid && musicAllocations == o.musicAllocations &&
           rendersWithoutMusic == o.rendersWithoutMusic && musicSecondsWithoutMusic == o.musicSecondsWithoutMusic &&
           sameSources;
}

} // namespace vlm
