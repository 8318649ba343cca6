/*
 * Builds a two-word name from two fixed word lists by drawing one index into each. Both lists are
 * function-local statics: they are built on first use, then shared read-only, so callers may keep
 * the references.
 */
#include "Velmora/Models/Importer/PlaceholderNames.h"

#include <random>

namespace vlm {

// A word's weight is its number of entries: of the 57 here, Fearless and Brilliant each hold two,
// so either comes up 2 times in 57.
const std::vector<std::string>& placeholderAdjectives() {
    // Fearless and Brilliant appear twice on purpose: twice the chance.
    static const std::vector<std::string> words{
        "Thrilling",   "Exhilarating", "Breathtaking", "Spectacular", "Stunning",   "Daring",    "Majestic",
        "Remarkable",  "Incredible",   "Amazing",      "Fearless",    "Grand",      "Striking",  "Limitless",
        "Boundless",   "Mesmerizing",  "Skybound",     "Soaring",     "Dazzling",   "Glorious",  "Epic",
        "Legendary",   "Dynamic",      "Energetic",    "Vibrant",     "Electric",   "Vivid",     "Radiant",
        "Bold",        "Spirited",     "Brilliant",    "Enthralling", "Captivating", "Magical",  "Mystical",
        "Fearless",    "Heroic",       "Miraculous",   "Splendid",    "Spiffing",   "TipTop",    "Brilliant",
        "Jolly",       "Dashing",      "Top-notch",    "Cheery",      "Stupendous", "Dapper",    "Nifty",
        "Smashing",    "Dandy",        "Breezy",       "Snazzy",      "Tip-top",    "Swell",     "Ripping",
        "Lush"};
    return words;
}

const std::vector<std::string>& placeholderNouns() {
    // Voyage and Quest appear twice on purpose.
    static const std::vector<std::string> words{
        "Ascent",  "Descent", "Leap",     "Dive",    "Flight",    "Adventure", "Voyage",   "Journey",
        "Excursion", "Expedition", "Quest", "Thrill", "Escape",   "Traverse",  "Drop",     "Glide",
        "Sky",     "Heights", "Panorama", "Horizon", "Spectrum",  "Canvas",    "Galaxy",   "Realm",
        "Dimension", "Pinnacle", "Summit", "Apex",   "Vertex",    "Crest",     "Edge",     "Wave",
        "Tide",    "Blast",   "Flash",    "Spark",   "Flare",     "Star",      "Comet",    "Meteor",
        "Voyage",  "Quest",   "Escapade", "Peak",    "Soar",      "Drift",     "Swoop"};
    return words;
}

std::string randomProjectName(const std::function<std::size_t(std::size_t)>& draw) {
    // An empty function tests false and gives way to the built-in source.
    auto pick = draw ? draw : [](std::size_t n) {
        // Each thread seeds an engine of its own on its first draw, so concurrent callers need no
        // lock.
        thread_local std::mt19937_64 engine{std::random_device{}()};
        // The distribution includes both ends, hence n - 1; n must be at least 1, or the
        // subtraction wraps.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine);
    };
    const auto& adjectives = placeholderAdjectives();
    const auto& nouns = placeholderNouns();
    // Drawn in a statement of its own so that the adjective's draw comes before the noun's; at()
    // throws when a caller's draw returns an index past the end.
    const std::string adjective = adjectives.at(pick(adjectives.size()));
    return adjective + " " + nouns.at(pick(nouns.size()));
}

} // namespace vlm
