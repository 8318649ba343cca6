// The steps that cut the freefall of a jump filmed by both cameras into one sequence. Both cameras are lined
// up on the exit: a moment of the jump is its distance from each freefall clip's exit point.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderPlanner/Kitchen.h"
#include "RenderPlanner/SoundVocabulary.h"
#include "RenderTypes/DurationScale.h"
#include "RenderTypes/RetimeProfile.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vlm {

// Where in freefall a VIP stretch starts or ends. Offsets and lengths are seconds.
struct FreefallPosition {
    enum class Kind { continuing, fromExit, fromOpening, duration, startOfSelection };
    Kind kind = Kind::startOfSelection;
    CameraType camera = CameraType::videographer; // continuing
    double seconds = 0;                           // fromExit, fromOpening, duration

    static FreefallPosition continuing(CameraType c) { return {Kind::continuing, c, 0}; }
    static FreefallPosition fromExit(double offset) { return {Kind::fromExit, CameraType::videographer, offset}; }
    static FreefallPosition fromOpening(double offset) { return {Kind::fromOpening, CameraType::videographer, offset}; }
    static FreefallPosition duration(double length) { return {Kind::duration, CameraType::videographer, length}; }
    static FreefallPosition startOfSelection() { return {}; }

    // A time of the clip; `from` is the earlier end a duration counts from.
    std::optional<MediaTime> time(const Clipish& clip, const Kitchen& kitchen,
                                  std::optional<MediaTime> from = std::nullopt) const;
    // The same moment as a distance from the clip's exit point.
    std::optional<MediaTime> exitOffset(const Clipish& clip, const Kitchen& kitchen) const;
    std::string description() const;
};

// Finds the first flip (a forward roll) in a handcam file's telemetry between two clip times in seconds.
class FlipFinder {
public:
    virtual ~FlipFinder() = default;
    virtual QCoro::Task<std::optional<double>> firstFlipTime(std::filesystem::path file, double from, double to) = 0;
};

class RecipeVIPStep : public RecipeStep {
public:
    std::optional<std::string> name;
    CameraType cameraType = CameraType::videographer;
    FreefallPosition from;
    FreefallPosition to;
    MediaTime videoCrossfade = MediaTime::zero();
    std::optional<MediaTime> overridePreviousVideoCrossfade;
    SoundStrategy soundStrategy = SoundStrategy::videographerFreefall;
    std::optional<SoundHint> soundHint;
    bool creschendo = false;
    // Anything but 1:1 means slow motion; the speed itself comes from the profile.
    DurationScale slowmoFactor;
    std::optional<RetimeProfile> slowMoProfile;

    QCoro::Task<void> run(Kitchen& kitchen) const override;
    // Zero or one shot; moves the camera's last-shown offset to the end of the shot.
    QCoro::Task<std::vector<Shot>> shots(Kitchen& kitchen) const;
    std::string description() const;
};

class RecipeVIPMainFreefallStep : public RecipeStep {
public:
    std::optional<std::string> name;
    FreefallPosition fromPrimary;
    FreefallPosition toPrimary;
    SoundStrategy soundStrategy = SoundStrategy::videographerFreefall;

    QCoro::Task<void> run(Kitchen& kitchen) const override;

    // Two-second handcam cut-ins at least five seconds apart inside `window` (exit offsets), kept clear of the
    // padded flip and of moments without a face, unless that would push one eight seconds or more.
    static std::vector<MediaTimeRange> cutIns(const MediaTimeRange& window, const std::optional<MediaTimeRange>& flip,
                                              const std::vector<MediaTime>& moments);
    struct Segment {
        MediaTimeRange range;
        bool flip = false;
    };
    // Videographer stretches between the cut-ins, the flip from the videographer in slow motion.
    static std::vector<RecipeVIPStep> plan(const MediaTime& from, const std::vector<Segment>& segments,
                                           SoundStrategy sound);
};

} // namespace vlm
