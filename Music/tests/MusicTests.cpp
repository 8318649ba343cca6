#include "Music/MusicLibrary.h"
#include "Music/MusicProvider.h"
#include "Music/MusicSelector.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace vlm {
namespace {

MediaTime secs(double s) { return MediaTime::seconds(s); }
MediaTimeRange range(double from, double to) { return MediaTimeRange::secondsFromTo(from, to); }

const QUuid project = QUuid::fromString(QStringLiteral("123e4567-e89b-12d3-a456-426614174000"));

MusicVariant variant(std::string slug, std::int64_t durationMs, std::vector<std::int64_t> crescendos,
                     std::optional<std::string> checksum) {
    MusicVariant v;
    v.id = durationMs;
    v.slug = slug;
    v.name = slug + "-" + std::to_string(durationMs);
    v.title = "Title of " + slug;
    v.durationMs = durationMs;
    v.crescendosMs = std::move(crescendos);
    v.checksum = std::move(checksum);
    return v;
}

// Five pieces of two minutes with a crescendo at 30 s, and a short version of each.
std::vector<MusicVariant> library() {
    std::vector<MusicVariant> out;
    for (const char* slug : {"e-slug", "c-slug", "a-slug", "d-slug", "b-slug"}) {
        out.push_back(variant(slug, 120000, {30000}, std::string(slug) + "/long"));
        out.push_back(variant(slug, 20000, {5000}, std::string(slug) + "/short"));
    }
    return out;
}

TEST(SeededGenerator, MatchesTheReferenceFold) {
    // Worked out independently: the byte fold of "123E4567-E89B-12D3-A456-426614174000" and two draws.
    EXPECT_EQ(MusicSelector::seed(project), 15801085378998556984ULL);
    SeededGenerator g{MusicSelector::seed(project)};
    EXPECT_EQ(g.next(), 1175742058879241443ULL);
    EXPECT_EQ(g.next(), 11310944687802429106ULL);

    const std::pair<const char*, std::string> shuffles[] = {
        {"123e4567-e89b-12d3-a456-426614174000", "adbce"},
        {"00000000-0000-0000-0000-000000000001", "decba"},
        {"ffffffff-ffff-ffff-ffff-ffffffffffff", "bcdea"},
    };
    for (const auto& [id, expected] : shuffles) {
        std::vector<char> items{'a', 'b', 'c', 'd', 'e'};
        SeededGenerator gen{MusicSelector::seed(QUuid::fromString(QString::fromLatin1(id)))};
        seededShuffle(items, gen);
        EXPECT_EQ(std::string(items.begin(), items.end()), expected) << id;
    }
    // One candidate draws nothing.
    std::vector<int> one{1};
    SeededGenerator untouched{7};
    seededShuffle(one, untouched);
    EXPECT_EQ(untouched.state, 7u);
}

TEST(MusicLibrary, GroupsBySlugShortestFirst) {
    const auto groups = MusicLibrary::grouped(library());
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0].slug, "a-slug");
    EXPECT_EQ(groups[4].slug, "e-slug");
    EXPECT_EQ(groups[0].variants[0].durationMs, 20000);
    EXPECT_EQ(groups[0].title(), "Title of a-slug");
}

TEST(MusicSelector, SameProjectSameTrackAndExclusionsHonoured) {
    const auto groups = MusicLibrary::grouped(library());
    const MusicSelector selector(project);
    // Candidates sorted by slug, a..e, shuffled to a d b c e for this project.
    const auto first = selector.select(groups, {}, std::nullopt, range(0, 60));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->slug, "a-slug");
    EXPECT_EQ(first->file, "a-slug_long");
    EXPECT_EQ(first->creschendo, secs(30));
    EXPECT_EQ(first->length, secs(120));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(selector.select(groups, {}, std::nullopt, range(0, 60)), first);

    const auto other = selector.select(groups, {"a-slug"}, std::nullopt, range(0, 60));
    ASSERT_TRUE(other);
    EXPECT_NE(other->slug, "a-slug");
    // Everything avoided: the choice falls back to all groups.
    EXPECT_EQ(selector.select(groups, {"a-slug", "b-slug", "c-slug", "d-slug", "e-slug"}, std::nullopt, range(0, 60)),
              first);
    // The short versions are chosen when they are long enough (strictly longer than the range).
    EXPECT_EQ(selector.select(groups, {}, std::nullopt, range(0, 19.5))->file, "a-slug_short");
    EXPECT_EQ(selector.select(groups, {}, std::nullopt, range(0, 20))->file, "a-slug_long");
    EXPECT_FALSE(selector.select(groups, {}, std::nullopt, range(0, 120)));
    EXPECT_FALSE(selector.select({}, {}, std::nullopt, range(0, 10)));
}

TEST(MusicSelector, CrescendoMustLeaveTrackOnBothSides) {
    const auto groups = MusicLibrary::grouped({variant("only", 60000, {10000, 30000}, "k")});
    const MusicSelector selector(project);
    // lead 20 s: the 10 s crescendo is too early, the 30 s one fits if 30 s of track follow the 10 s tail.
    const auto m = selector.select(groups, {}, secs(20), range(0, 30));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->creschendo, secs(30));
    // lead equal to the crescendo does not qualify; the choice falls back to no crescendo.
    const auto fallback = selector.select(groups, {}, secs(30), range(0, 40));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->creschendo, secs(10)) << "without a crescendo the first position is taken";
    // No checksum: never a candidate.
    EXPECT_FALSE(selector.select(MusicLibrary::grouped({variant("x", 60000, {}, std::nullopt)}), {}, std::nullopt,
                                 range(0, 10)));
}

class Folder : public MusicFiles {
public:
    std::vector<MusicVariant> variants;
    std::set<std::string> audio;
    mutable int loads = 0;
    std::vector<MusicVariant> loadAll() const override {
        ++loads;
        return variants;
    }
    std::optional<std::filesystem::path> existingAudio(const std::string& key) const override {
        if (!audio.contains(key))
            return std::nullopt;
        return std::filesystem::path("/music") / (key + ".m4a");
    }
    void addAll() {
        variants = library();
        for (const auto& v : variants)
            audio.insert(*v.fileKey());
    }
};

const RenderType mainV{RenderKind::main, RenderSource::videographer};
const RenderType instaV{RenderKind::insta, RenderSource::videographer};
const RenderType mainBoth{RenderKind::main, RenderSource::both};

TEST(MusicProvider, RendersOfOneFamilyGetDifferentTracksAndKeepThem) {
    auto folder = std::make_shared<Folder>();
    folder->addAll();
    MusicProvider provider(project, std::nullopt, {}, folder);
    const auto main = provider.suitableTrack(mainV, std::nullopt, range(0, 60));
    const auto insta = provider.suitableTrack(instaV, std::nullopt, range(0, 60));
    const auto combo = provider.suitableTrack(mainBoth, std::nullopt, range(0, 60));
    ASSERT_TRUE(main && insta && combo);
    EXPECT_NE(main->slug, insta->slug);
    EXPECT_EQ(combo->slug, main->slug) << "the combination family does not avoid single-camera tracks";
    // Kept while its file is there, whatever the new constraints.
    EXPECT_EQ(provider.suitableTrack(mainV, std::nullopt, range(0, 100)), main);
    EXPECT_EQ(folder->loads, 1);

    // A stale allocation (file gone) is chosen again, away from its old slug.
    folder->audio.erase(main->file);
    const auto again = provider.suitableTrack(mainV, std::nullopt, range(0, 60));
    ASSERT_TRUE(again);
    EXPECT_NE(again->slug, main->slug);
    EXPECT_NE(again->slug, insta->slug);
}

TEST(MusicProvider, SavedAllocationsAreReused) {
    auto folder = std::make_shared<Folder>();
    folder->addAll();
    // Saved twice for one render type: the first entry counts.
    const Music saved{"c-slug_long", "c-slug", "Title of c-slug", secs(30), secs(120)};
    MusicProvider provider(project, std::nullopt, {{mainV, saved}, {mainV, Music{"x", "x", "X", secs(1), secs(2)}}},
                           folder);
    EXPECT_EQ(provider.suitableTrack(mainV, std::nullopt, range(0, 200)), saved);
    EXPECT_EQ(folder->loads, 0);
}

TEST(MusicProvider, EmptyLibraryIsReadAgainAfterItChanges) {
    test::LogCapture log;
    auto folder = std::make_shared<Folder>();
    MusicProvider provider(project, std::nullopt, {}, folder);
    EXPECT_FALSE(provider.suitableTrack(mainV, std::nullopt, range(0, 42)));
    EXPECT_EQ(log.count("No music for crescendo none, range 42.0"), 1u);
    folder->addAll();
    EXPECT_FALSE(provider.suitableTrack(mainV, std::nullopt, range(0, 42))) << "read once until told of a change";
    provider.libraryChanged();
    EXPECT_TRUE(provider.suitableTrack(mainV, std::nullopt, range(0, 42)));
    EXPECT_EQ(folder->loads, 2);
    // A library that had tracks is kept.
    provider.libraryChanged();
    provider.suitableTrack(instaV, std::nullopt, range(0, 42));
    EXPECT_EQ(folder->loads, 2);
}

TEST(ProviderMusicPicker, LinesTheCrescendosUp) {
    test::LogCapture log;
    auto folder = std::make_shared<Folder>();
    folder->addAll();
    auto provider = std::make_shared<MusicProvider>(project, std::nullopt, std::vector<std::pair<RenderType, Music>>{}, folder);
    // Crescendo 10 s into a 60 s range: the track's 30 s crescendo plays there, so the track starts at 20 s.
    const auto source = test::run(ProviderMusicPicker(provider).musicSource(secs(15), range(5, 65), mainV));
    EXPECT_EQ(source.sourceRange, (MediaTimeRange{secs(20), secs(60)}));
    EXPECT_EQ(source.url, QUrl::fromLocalFile(QStringLiteral("/music/a-slug_long.m4a")));

    // A crescendo at the range's end is outside it.
    const auto outside = ProviderMusicPicker::pick(*provider, secs(65), range(5, 65), instaV);
    EXPECT_EQ(log.count("Creschendo outside music range"), 1u);
    EXPECT_EQ(outside.sourceRange.start, MediaTime::zero());

    folder->audio.clear();
    MusicProvider empty(project, std::nullopt, {}, std::make_shared<Folder>());
    try {
        ProviderMusicPicker::pick(empty, std::nullopt, range(0, 10), mainV);
        FAIL();
    } catch (const MusicFailure& f) {
        EXPECT_EQ(f.fail, MusicError::Fail::noSuitableMusic);
    }
    try {
        ProviderMusicPicker::pick(*provider, std::nullopt, range(0, 10), mainBoth);
        FAIL();
    } catch (const MusicFailure& f) {
        EXPECT_EQ(f.fail, MusicError::Fail::unableToGetURLForMusic);
    }
    EXPECT_EQ(log.count("No suitable music - catalog empty or nothing fits"), 1u);
}

} // namespace
} // namespace vlm
