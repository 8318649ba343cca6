/*
 * Builds the strips of frames shown around a jump's key moments and keeps them current.
 * keyPointRows() picks a clip per row, keyPointFrames() spreads times around the clip's interest
 * point, and rows() joins both into maps for QML, with picture addresses from keyPointImages. The
 * view model watches the clips it was given and emits rowsChanged() when a point or type changes,
 * upon which the view reads rows() afresh.
 */
#include "Velmora/Features/Review/KeyPointOverview.h"

#include "Thumbnailer/Thumbnailer.h"
#include "Velmora/Features/Review/KeyPointImages.h"

#include <QVariantMap>

#include <cmath>

namespace vlm {

namespace {

// The order of the source's clips decides between several that fit; null when none does.
ClipRef firstClip(const VideoMediaSource& source, const std::function<bool(ClipType)>& fits) {
    for (const auto& clip : source.clips())
        if (fits(clip->type()))
            return clip;
    return nullptr;
}

} // namespace

std::vector<KeyPointRow> keyPointRows(const VideoSources& sources) {
    std::vector<KeyPointRow> rows;
    const auto& list = sources.sources();
    if (list.empty())
        return rows;
    // Exit and opening both look for a freefall clip, so they normally share one; landing looks
    // for its own. A row without a clip is still added, so the view can say what is lacking.
    for (auto type : {InterestType::exit, InterestType::opening, InterestType::landing}) {
        const auto wanted = type == InterestType::landing ? ClipType::landing : ClipType::freefall;
        rows.push_back({firstClip(*list[0], [&](ClipType t) { return clipType::isFunctionalFor(t, wanted); }), type});
    }
    // The second camera must have a clip typed exactly freefall, while the first camera's rows
    // take a clip that isFunctionalFor() accepts. Inserting in front moves the other rows down by
    // one, which adjust() has to count the same way.
    if (list.size() >= 2)
        rows.insert(rows.begin(),
                    KeyPointRow{firstClip(*list[1], [](ClipType t) { return t == ClipType::freefall; }),
                                InterestType::exit});
    return rows;
}

std::vector<KeyPointFrame> keyPointFrames(InterestType type, double location, double duration) {
    std::vector<KeyPointFrame> frames;
    const auto add = [&](int n, double offset, bool large, QString caption) {
        const double t = location + offset;
        std::optional<double> seconds;
        // A time outside the clip keeps its place without seconds, so the strip's length does not
        // change. An opening at 1.0 s has its first frame at -1.0, which is absent, and its second
        // at 0.0, which is present.
        if (t >= 0 && t <= duration)
            seconds = t;
        frames.push_back({n, seconds, large, std::move(caption)});
    };
    switch (type) {
    case InterestType::exit:
        // Half-second offsets put the moment between the two large frames instead of on one. An
        // exit at 10 s gives 8.5, 9.5, 10.5 and 11.5, with 9.5 captioned as in and 10.5 as going
        // or gone.
        for (int n = -1; n <= 2; ++n)
            add(n, n - 0.5, n == 0 || n == 1,
                n == 0 ? QStringLiteral("Exit (in)") : n == 1 ? QStringLiteral("Exit (going/gone)") : QString());
        break;
    case InterestType::opening:
        for (int n = -2; n <= 2; ++n)
            add(n, n * 1.0, std::abs(n) <= 1, n == 0 ? QStringLiteral("Opening") : QString());
        break;
    case InterestType::landing:
        // Twice the spacing of the opening: a landing at 20 s shows 16, 18, 20, 22 and 24, the
        // middle three large.
        for (int n = -2; n <= 2; ++n)
            add(n, n * 2.0, std::abs(n) <= 1, n == 0 ? QStringLiteral("Landing") : QString());
        break;
    }
    return frames;
}

QString keyPointHint(std::optional<InterestType> hovered) {
    if (!hovered)
        return QStringLiteral("Exit needs to be precise, Opening and Landing have more flexibility");
    switch (*hovered) {
    case InterestType::exit: return QStringLiteral("Left: in/on the plane. Right: leaving/left.");
    case InterestType::opening: return QStringLiteral("Linestretch should be in the central three frames");
    case InterestType::landing: return QStringLiteral("Touchdown should be in the central three frames");
    }
    return {};
}

QString interestTypeTitle(InterestType type) {
    switch (type) {
    case InterestType::exit: return QStringLiteral("Exit");
    case InterestType::opening: return QStringLiteral("Opening");
    case InterestType::landing: return QStringLiteral("Landing");
    }
    return {};
}

KeyPointOverviewVM::KeyPointOverviewVM(VideoSourcesRef sources, ShowClip showClip, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_showClip(std::move(showClip)) {
    watch();
}

KeyPointOverviewVM::~KeyPointOverviewVM() = default;

void KeyPointOverviewVM::setSources(VideoSourcesRef sources) {
    if (sources == m_sources)
        return;
    m_sources = std::move(sources);
    watch();
    emit rowsChanged();
}

// Drops the old connections first: a clip found in both the old and the new sources would
// otherwise signal twice, and replaced clips would go on signalling.
void KeyPointOverviewVM::watch() {
    for (auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    if (!m_sources)
        return;
    for (const auto& source : m_sources->sources())
        for (const auto& clip : source->clips()) {
            m_watches.push_back(connect(clip.get(), &Clip::interestPointsChanged, this, &KeyPointOverviewVM::rowsChanged));
            m_watches.push_back(connect(clip.get(), &Clip::typeChanged, this, &KeyPointOverviewVM::rowsChanged));
        }
}

// Each row has a "frames" list, empty when there is no clip or the clip has no point of this type.
// "orientation" and "portrait" are set only with a clip.
QVariantList KeyPointOverviewVM::rows() const {
    QVariantList list;
    if (!m_sources)
        return list;
    for (const auto& row : keyPointRows(*m_sources)) {
        QVariantMap map;
        map["hasClip"] = row.clip != nullptr;
        map["type"] = static_cast<int>(row.type);
        map["noClipText"] = QStringLiteral("No Clip for: ") + interestTypeTitle(row.type);
        QVariantList frames;
        if (row.clip) {
            const auto orientation = row.clip->orientation().value_or(Orientation::up);
            map["orientation"] = static_cast<int>(orientation);
            map["portrait"] = orientation == Orientation::left || orientation == Orientation::right;
            if (const auto point = row.clip->interestPoint(row.type)) {
                // Asking again on every read is harmless, since the same file keeps its token and
                // the addresses stay the same.
                const auto token = keyPointImages::allow(row.clip->file()->path(), row.clip->duration().toSeconds());
                for (const auto& f : keyPointFrames(row.type, point->locationSeconds(), row.clip->duration().toSeconds())) {
                    QVariantMap frame;
                    frame["index"] = f.index;
                    frame["present"] = f.seconds.has_value();
                    frame["large"] = f.large;
                    frame["caption"] = f.caption;
                    frame["source"] = f.seconds ? keyPointImages::address(token, *f.seconds) : QString();
                    frames << frame;
                }
            }
        }
        map["frames"] = frames;
        list << map;
    }
    return list;
}

// A number outside 0 to 2, such as the -1 that hoverType() reports for no row, clears the hover.
void KeyPointOverviewVM::setHoverType(int type) {
    const std::optional<InterestType> next =
        type >= 0 && type <= 2 ? std::optional<InterestType>(static_cast<InterestType>(type)) : std::nullopt;
    if (next == m_hover)
        return;
    m_hover = next;
    emit hoverTypeChanged();
}

void KeyPointOverviewVM::adjust(int row) {
    if (!m_sources)
        return;
    // Built the same way as in rows(), so the index means the same row as long as the clips have
    // not changed in between. An index out of range or a row without a clip is ignored.
    const auto rows = keyPointRows(*m_sources);
    if (row < 0 || row >= static_cast<int>(rows.size()) || !rows[static_cast<std::size_t>(row)].clip)
        return;
    if (m_showClip)
        m_showClip(rows[static_cast<std::size_t>(row)].clip);
}

} // namespace vlm
