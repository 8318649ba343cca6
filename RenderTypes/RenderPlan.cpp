/*
 * Builds a render plan, answers what follows its footage, and converts it to and from JSON. The
 * constructor derives the music range from the music instructions, while decoding restores the
 * range that was written, so replacing the music source later leaves it alone. The questions about
 * the ending all rest on hasPreRenderedOutro, which takes precedence over the closing title.
 */
#include "RenderTypes/RenderPlan.h"

#include "RenderTypes/RenderConstants.h"

namespace vlm {

RenderPlan::RenderPlan(std::vector<CalculatedVideoStep> videoSteps, std::optional<MediaTime> creschendo,
                       MediaTime preRenderedIntroLength, MediaTime preRenderedOutroLength,
                       std::optional<MusicSource> musicSource,
                       std::optional<std::vector<AudioInstruction>> musicInstructions,
                       std::vector<AudioInstruction> sourceInstructions,
                       std::shared_ptr<DropzoneDisplayDetails> dropzoneDisplayDetails, RenderType renderType)
    : m_videoSteps(std::move(videoSteps)), m_creschendo(creschendo), m_renderType(renderType),
      m_musicInstructions(std::move(musicInstructions)), m_sourceInstructions(std::move(sourceInstructions)),
      m_musicSource(std::move(musicSource)), m_dropzoneDisplayDetails(std::move(dropzoneDisplayDetails)),
      m_preRenderedIntroLength(preRenderedIntroLength), m_preRenderedOutroLength(preRenderedOutroLength) {
    // Reads the member, not the parameter of the same purpose, which the initialiser list has
    // already moved from.
    if (m_musicInstructions)
        m_musicRange = vlm::musicRange(*m_musicInstructions);
}

// Validity is tested as well as zero, because an invalid time also differs from zero and would
// otherwise pass as an outro.
bool RenderPlan::hasPreRenderedOutro() const {
    return m_preRenderedOutroLength.isValid() && m_preRenderedOutroLength != MediaTime::zero();
}

// Gives 10 s even when there is no end card to show; closingLength gives zero in that case.
MediaTime RenderPlan::outroLength() const {
    return hasPreRenderedOutro() ? m_preRenderedOutroLength : RenderConstants::endTitleDuration();
}

// The text fields are tried before the logo, so the logo files are read only when no phone number,
// email or web address settles the answer.
bool RenderPlan::hasEndCard() const {
    if (hasPreRenderedOutro() || !m_dropzoneDisplayDetails)
        return false;
    const auto& d = *m_dropzoneDisplayDetails;
    // Text that is present but empty counts as not given, so it cannot bring up an otherwise blank
    // card.
    const auto given = [](const std::optional<std::string>& text) { return text && !text->empty(); };
    return given(d.phoneNumber()) || given(d.contactEmail()) || (d.url() && !d.url()->isEmpty()) ||
           d.outroLogoImage().has_value();
}

MediaTime RenderPlan::closingLength() const {
    if (hasPreRenderedOutro())
        return m_preRenderedOutroLength;
    return hasEndCard() ? RenderConstants::endTitleDuration() : MediaTime::zero();
}

// Absent optional values get no key at all rather than a null, matching the optional reads in
// fromJson. Throws EncodeError when the dropzone details are missing, so such a plan cannot be
// sent.
nlohmann::json RenderPlan::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["videoSteps"] = m_videoSteps;
    if (m_creschendo)
        j["creschendo"] = *m_creschendo;
    j["renderType"] = m_renderType;
    if (m_musicInstructions)
        j["musicInstructions"] = *m_musicInstructions;
    j["sourceInstructions"] = m_sourceInstructions;
    if (m_musicRange)
        j["musicRange"] = *m_musicRange;
    if (m_musicSource)
        j["musicSource"] = *m_musicSource;
    // Required on the wire: an empty object would stand for details the plan does not have.
    if (!m_dropzoneDisplayDetails)
        throw EncodeError("unable to encode the render plan: \"dropzoneDisplayDetails\" is missing");
    j["dropzoneDisplayDetails"] = m_dropzoneDisplayDetails->toJson();
    j["preRenderedIntroLength"] = m_preRenderedIntroLength;
    j["preRenderedOutroLength"] = m_preRenderedOutroLength;
    return j;
}

// Key names and the split between required and optional must stay in step with toJson. The plan
// starts from the private default constructor, which bypasses the public one and its working out
// of the music range.
RenderPlan RenderPlan::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "RenderPlan");
    const auto instructions = [](const nlohmann::json& a) { return json::array(a, json::get<AudioInstruction>); };
    RenderPlan p;
    p.m_videoSteps = json::required(j, "videoSteps",
                                    [](const nlohmann::json& a) { return json::array(a, json::get<CalculatedVideoStep>); });
    p.m_creschendo = json::optional(j, "creschendo", json::get<MediaTime>);
    p.m_renderType = json::required(j, "renderType", json::get<RenderType>);
    p.m_musicInstructions = json::optional(j, "musicInstructions", instructions);
    p.m_sourceInstructions = json::required(j, "sourceInstructions", instructions);
    p.m_musicRange = json::optional(j, "musicRange", json::get<MediaTimeRange>);
    p.m_musicSource = json::optional(j, "musicSource", json::get<MusicSource>);
    p.m_dropzoneDisplayDetails = json::required(j, "dropzoneDisplayDetails", DropzoneDisplayDetails::fromJson);
    p.m_preRenderedIntroLength = json::required(j, "preRenderedIntroLength", json::get<MediaTime>);
    p.m_preRenderedOutroLength = json::required(j, "preRenderedOutroLength", json::get<MediaTime>);
    return p;
}

} // namespace vlm
