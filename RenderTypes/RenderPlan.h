// The complete recipe of one render, built by the planner and executed unchanged by the render service. Its
// JSON is the wire format between the two, so it must read back exactly as written.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/AudioInstruction.h"
#include "RenderTypes/DropzoneDisplayDetails.h"
#include "RenderTypes/Music.h"
#include "RenderTypes/RenderClip.h"
#include "RenderTypes/RenderType.h"

#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class RenderPlan {
public:
    // musicRange is worked out from musicInstructions (absent without them).
    RenderPlan(std::vector<CalculatedVideoStep> videoSteps, std::optional<MediaTime> creschendo,
               MediaTime preRenderedIntroLength, MediaTime preRenderedOutroLength,
               std::optional<MusicSource> musicSource, std::optional<std::vector<AudioInstruction>> musicInstructions,
               std::vector<AudioInstruction> sourceInstructions,
               std::shared_ptr<DropzoneDisplayDetails> dropzoneDisplayDetails, RenderType renderType);

    const std::vector<CalculatedVideoStep>& videoSteps() const { return m_videoSteps; }
    const std::optional<MediaTime>& creschendo() const { return m_creschendo; }
    const RenderType& renderType() const { return m_renderType; }
    const std::optional<std::vector<AudioInstruction>>& musicInstructions() const { return m_musicInstructions; }
    const std::vector<AudioInstruction>& sourceInstructions() const { return m_sourceInstructions; }
    const std::optional<MediaTimeRange>& musicRange() const { return m_musicRange; }
    const std::optional<MusicSource>& musicSource() const { return m_musicSource; }
    void setMusicSource(std::optional<MusicSource> source) { m_musicSource = std::move(source); }
    // The plan calls for music (it has a music range) and has none to play.
    bool lacksMusic() const { return m_musicRange && !m_musicSource; }
    const std::shared_ptr<DropzoneDisplayDetails>& dropzoneDisplayDetails() const { return m_dropzoneDisplayDetails; }
    void setDropzoneDisplayDetails(std::shared_ptr<DropzoneDisplayDetails> d) { m_dropzoneDisplayDetails = std::move(d); }
    const MediaTime& preRenderedIntroLength() const { return m_preRenderedIntroLength; }
    const MediaTime& preRenderedOutroLength() const { return m_preRenderedOutroLength; }

    // A valid outro length other than zero. (An invalid length is not an outro.)
    bool hasPreRenderedOutro() const;
    // The prerendered outro's length, or the closing title's 10 s in its place.
    MediaTime outroLength() const;
    // Without a prerendered outro, whether the closing title has anything to show (a logo, a contact line or
    // the web address); a card without any is left out and the edit ends with its footage. Reads the logo files.
    bool hasEndCard() const;
    // What follows the footage: the prerendered outro, the closing title, or nothing.
    MediaTime closingLength() const;

    nlohmann::json toJson() const;
    // The music range is taken as written, not worked out again.
    static RenderPlan fromJson(const nlohmann::json& j);

private:
    RenderPlan() = default;

    std::vector<CalculatedVideoStep> m_videoSteps;
    std::optional<MediaTime> m_creschendo;
    RenderType m_renderType;
    std::optional<std::vector<AudioInstruction>> m_musicInstructions;
    std::vector<AudioInstruction> m_sourceInstructions;
    std::optional<MediaTimeRange> m_musicRange;
    std::optional<MusicSource> m_musicSource;
    std::shared_ptr<DropzoneDisplayDetails> m_dropzoneDisplayDetails;
    MediaTime m_preRenderedIntroLength;
    MediaTime m_preRenderedOutroLength;
};

} // namespace vlm
