// What only the application adds to the shared clip types: the names users see, the picker's types, symbols,
// the types that give way inside one source, GoPro file numbering and the initial range of a clip.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/ClipType.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm {

class Clip;

// Where the initial range lies in a clip.
enum class TrimAnchoring : unsigned char { wholeClip, end, bestSelfie, centre, canopy };

namespace clipType {

std::string displayName(ClipType t);
// The types a user may give a clip, in order.
std::vector<ClipType> selectableTypes();
// The system symbol of the type, or none for the four drawn with their own image.
std::optional<std::string> symbol(ClipType t);
// The image of a type without symbol; asking it of any other type stops the process ("customSymbol").
std::string customSymbol(ClipType t);
// The types of other clips in the same source that become regular when a clip is given this type; none when
// the type may occur any number of times.
std::optional<std::vector<ClipType>> compatibleTypes(ClipType t);
// Default length of the initial range in seconds for a clip of the type, none when it uses the available range.
std::optional<double> defaultLength(ClipType t, const Clip& clip);
// The initial range (start, duration) within the clip; never fails.
QCoro::Task<MediaTimeRange> initialRange(std::shared_ptr<Clip> clip, TrimAnchoring anchoring);

} // namespace clipType

struct GoProNumbering {
    int chapter = 0;
    int number = 0;
    bool operator==(const GoProNumbering&) const = default;
};

// The value of a text of ASCII digits only; none for an empty text, a sign, a blank or any other character.
std::optional<int> parseDigits(std::string_view text);

// (chapter, number) of a GoPro file name without its extension: GOPRnnnn or G[XHPL0]ccnnnn.
std::optional<GoProNumbering> goProNumbering(const std::string& fileName);

} // namespace vlm
