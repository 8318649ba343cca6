/*
 * Turns a kind and a source into the names, titles, upload positions and JSON of a render. The
 * kind picks the base text or table row, and the source then refines it. The enum texts feed both
 * id() and the JSON, and the hash is taken from id(), so changing one of those texts changes all
 * three.
 */
#include "RenderTypes/RenderType.h"

namespace vlm {

namespace renderKind {

std::vector<RenderKind> allCases() { return enumAllCases<RenderKind>(); }

// Written out by hand, so a new kind has to be added here as well as to the enum.
std::vector<RenderKind> allCasesInOrder() {
    return {RenderKind::main, RenderKind::insta, RenderKind::highlights, RenderKind::freefall};
}

bool portrait(RenderKind kind) { return kind == RenderKind::insta; }

bool honoursListenToCustomer(RenderKind kind) { return kind == RenderKind::main; }

} // namespace renderKind

std::string RenderType::id() const { return std::string(enumText(kind)) + "_" + std::string(enumText(source)); }

// Freefall alone names its camera in the title. With both cameras it stays plain and takes the
// suffix: "Freefall - " and the combo name.
std::string RenderType::headline(const std::string& comboName) const {
    std::string base;
    switch (kind) {
    case RenderKind::main:
        base = "Full Adventure";
        break;
    case RenderKind::freefall:
        base = source == RenderSource::videographer ? "Freefall Videographer"
               : source == RenderSource::selfie     ? "Freefall Selfie"
                                                    : "Freefall";
        break;
    case RenderKind::highlights:
        base = "WOW - Highlights";
        break;
    case RenderKind::insta:
        base = "Insta";
        break;
    }
    if (source == RenderSource::both)
        base += " - " + comboName;
    return base;
}

std::string RenderType::explanation() const {
    switch (kind) {
    case RenderKind::main:
        return "More detail to savour!";
    case RenderKind::freefall:
        return "Pure, Perfect, Freefall :)";
    case RenderKind::highlights:
        return "Perfect for Sharing";
    case RenderKind::insta:
        return "Portrait Mode for Insta, TikTok, Reels...";
    }
    return {};
}

// Unpaid uploads ignore the source: insta 1, main 2, freefall 3, highlights 4. Once paid,
// single-camera renders take 1 to 4 and renders of both cameras 11 to 14, so a main render is 1
// from one camera and 12 from both.
int RenderType::uploadOrder(bool paid) const {
    struct Row { int unpaid, paidBoth, paidOther; };
    Row row{};
    switch (kind) {
    case RenderKind::main:
        row = {2, 12, 1};
        break;
    case RenderKind::freefall:
        row = {3, 11, 2};
        break;
    case RenderKind::highlights:
        row = {4, 13, 3};
        break;
    case RenderKind::insta:
        row = {1, 14, 4};
        break;
    }
    if (!paid)
        return row.unpaid;
    return source == RenderSource::both ? row.paidBoth : row.paidOther;
}

// Sources vary fastest, so the three renders of one kind stand next to each other.
std::vector<RenderType> RenderType::allTypes() {
    std::vector<RenderType> all;
    for (auto k : enumAllCases<RenderKind>())
        for (auto s : enumAllCases<RenderSource>())
            all.push_back({k, s});
    return all;
}

void to_json(nlohmann::json& j, RenderKind v) { j = json::text(v); }
void from_json(const nlohmann::json& j, RenderKind& v) { v = json::toEnum<RenderKind>(j); }
void to_json(nlohmann::json& j, RenderSource v) { j = json::text(v); }
void from_json(const nlohmann::json& j, RenderSource& v) { v = json::toEnum<RenderSource>(j); }

void to_json(nlohmann::json& j, const RenderType& v) {
    j = nlohmann::json::object();
    j["kind"] = v.kind;
    j["source"] = v.source;
}

// Filled through a local, so a missing or unreadable field that throws leaves the caller's value
// as it was.
void from_json(const nlohmann::json& j, RenderType& v) {
    json::requireObject(j, "RenderType");
    RenderType out;
    out.kind = json::required(j, "kind", json::get<RenderKind>);
    out.source = json::required(j, "source", json::get<RenderSource>);
    v = out;
}

} // namespace vlm
