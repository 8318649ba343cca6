// Which render an edit is: its kind (full adventure, freefall, highlights, portrait short) and whose footage it
// uses. The planner builds one plan per render type; the web service and the application's records name
// renders by `id()`.
#pragma once

#include "RenderTypes/ModelJSON.h"

#include <functional>
#include <string>
#include <vector>

namespace vlm {

enum class RenderKind { main, freefall, highlights, insta };
enum class RenderSource { videographer, selfie, both };

template <>
struct EnumTexts<RenderKind> {
    static constexpr std::string_view name = "RenderKind";
    static constexpr std::array<std::pair<RenderKind, std::string_view>, 4> table{{
        {RenderKind::main, "main"},
        {RenderKind::freefall, "freefall"},
        {RenderKind::highlights, "highlights"},
        {RenderKind::insta, "insta"},
    }};
};

template <>
struct EnumTexts<RenderSource> {
    static constexpr std::string_view name = "RenderSource";
    static constexpr std::array<std::pair<RenderSource, std::string_view>, 3> table{{
        {RenderSource::videographer, "videographer"},
        {RenderSource::selfie, "selfie"},
        {RenderSource::both, "both"},
    }};
};

namespace renderKind {
// Declaration order.
std::vector<RenderKind> allCases();
// The order in which the application lists kinds: main, insta, highlights, freefall.
std::vector<RenderKind> allCasesInOrder();
// Only insta renders are upright.
bool portrait(RenderKind kind);
// Only a main render follows a clip's listen-to-customer choice.
bool honoursListenToCustomer(RenderKind kind);
} // namespace renderKind

struct RenderType {
    RenderKind kind = RenderKind::main;
    RenderSource source = RenderSource::videographer;

    // "<kind>_<source>", e.g. "highlights_both".
    std::string id() const;
    // A render of both cameras is a VIP render.
    bool isVip() const { return source == RenderSource::both; }
    // The display title; for both cameras " - " and the dropzone's combo name follow.
    std::string headline(const std::string& comboName) const;
    std::string explanation() const;
    // Position among a jump's uploads, lower first.
    int uploadOrder(bool paid) const;

    // Every kind with every source (twelve).
    static std::vector<RenderType> allTypes();

    friend bool operator==(const RenderType&, const RenderType&) = default;
};

void to_json(nlohmann::json& j, RenderKind v);
void from_json(const nlohmann::json& j, RenderKind& v);
void to_json(nlohmann::json& j, RenderSource v);
void from_json(const nlohmann::json& j, RenderSource& v);
void to_json(nlohmann::json& j, const RenderType& v);
void from_json(const nlohmann::json& j, RenderType& v);

} // namespace vlm

template <>
struct std::hash<vlm::RenderType> {
    std::size_t operator()(const vlm::RenderType& t) const noexcept { return std::hash<std::string>()(t.id()); }
};
