// The load side of the Clip Analysis window's model: the clip, its analysis, the timeline of the chosen model
// and the scene label counts (the type verdicts are in ClipTypeVerdicts.cpp).
#include "Velmora/Features/Diagnostics/ClipTypeVerdicts.h"

#include "RenderTypes/ModelJSON.h"
#include "TYHelpers/ShownText.h"
#include "Velmora/Models/TypeAllocator/AnalysedClip.h"

#include <QLocale>

#include <fmt/format.h>

#include <algorithm>

namespace vlm {

ClipAnalysisDebugVM::ClipAnalysisDebugVM(QObject* parent) : QObject(parent) {}

ClipAnalysisDebugVM::ClipAnalysisDebugVM(std::string filePath, ClipLookup lookup, QObject* parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_lookup(std::move(lookup)) {}

// load() may still be waiting for the analysis; it sees this through its own copy of the pointer
// and leaves the members alone.
ClipAnalysisDebugVM::~ClipAnalysisDebugVM() { *m_alive = false; }

// Ends a load with a message. The caller has to return right after it, and must know the object is
// still alive, since this writes members and emits.
void ClipAnalysisDebugVM::fail(std::string message) {
    m_errorMessage = std::move(message);
    m_isLoading = false;
    emit loadedChanged();
}

// Finds the clip, waits once for its analysis, then fills models, timeline, label counts and
// verdicts in that order. Each way out that finds the object alive clears m_isLoading, either
// through fail() or at the end.
QCoro::Task<void> ClipAnalysisDebugVM::load() {
    const auto alive = m_alive;
    if (!m_isLoading) {
        m_isLoading = true;
        emit loadedChanged();
    }
    // A lookup that was never set is treated like a clip that wasn't found.
    const auto clip = m_lookup ? m_lookup(m_filePath) : nullptr;
    if (!clip) {
        fail("Couldn't find a clip for " + text::shownText(std::filesystem::path(m_filePath).filename().string()) +
             ". Open the clip editor for it and try again.");
        co_return;
    }
    m_clipName = text::shownText(clip->file()->path().filename().string(), "Clip file name");
    m_durationSeconds = clip->duration().toSeconds();
    // The camera type is asked for only when the clip has a source. Without one the summary says
    // "Handcam", while the view below stays unset.
    const bool videographer = clip->videoSourceInfoProvider() && clip->sourceCameraType() == CameraType::videographer;
    m_clipSummary = fmt::format("{} · {} · {:.1f} s", videographer ? "Videographer" : "Handcam",
                                enumText(clip->type()), m_durationSeconds);

    // The clip's labels as the allocation reads them: in its source's camera view.
    std::optional<CameraType> view;
    if (clip->videoSourceInfoProvider())
        view = clip->sourceCameraType();
    auto analysed = std::make_shared<AnalysedClip>(clip, view);
    analysed->setProposedType(ClipType::undetermined);
    auto loading = analysed->loadAnalysis();
    co_await std::move(loading);
    // The wait above is the only one in this method, so one test is enough; from here on nothing
    // suspends.
    if (!*alive)
        co_return;
    // Must be stored before a model is selected, because rebuildTimeline() takes the analysis from
    // this member and not from a parameter.
    m_analysedClip = analysed;
    const auto analysis = analysed->analysis();
    if (!analysis) {
        fail("No analysis stored for this clip. Re-run analysis, then reopen this window.");
        co_return;
    }
    m_availableModels = analysis->analysedModels();
    const ModelSelection scenes{ModelType::scenes, std::nullopt};
    std::optional<ModelSelection> initial;
    // The scenes model is preferred wherever it stands in the list; otherwise the first one is
    // taken, and an empty list leaves nothing selected.
    if (std::find(m_availableModels.begin(), m_availableModels.end(), scenes) != m_availableModels.end())
        initial = scenes;
    else if (!m_availableModels.empty())
        initial = m_availableModels.front();
    setSelectedModel(initial);
    // setSelectedModel() returns early when the choice is the same as before, as on a repeated
    // load, so the timeline is rebuilt here to take in the new analysis.
    rebuildTimeline();
    updateLabelCounts(*analysis);
    updateVerdicts(*analysed, *analysis);
    m_isLoading = false;
    emit loadedChanged();
    // The picker's list came with the load: its choice is told again after it.
    emit timelineChanged();
}

void ClipAnalysisDebugVM::start() {
    // The object is passed as an argument so that it lives in the coroutine's frame; a capture
    // would be lost with the temporary lambda.
    [](ClipAnalysisDebugVM* self) -> QCoro::Task<void> {
        auto loading = self->load();
        co_await std::move(loading);
    }(this);
}

// Choosing the same model again neither rebuilds nor signals, which keeps a picker bound to this
// value from echoing its own change.
void ClipAnalysisDebugVM::setSelectedModel(std::optional<ModelSelection> model) {
    if (m_selectedModel == model)
        return;
    m_selectedModel = std::move(model);
    rebuildTimeline();
}

void ClipAnalysisDebugVM::rebuildTimeline() {
    const auto analysis = m_analysedClip ? m_analysedClip->analysis() : nullptr;
    if (!m_selectedModel || !analysis) {
        m_timeline.clear();
    } else {
        m_timeline = analysis->timeline(*m_selectedModel);
        m_totalFrames = qint64(m_timeline.size());
        // Strictly above the threshold: a frame exactly on it counts as discarded.
        // timelinePoints() uses the same comparison, so the marked points and the share agree.
        m_confidentFrames = std::count_if(m_timeline.begin(), m_timeline.end(),
                                          [](const SceneSample& s) { return s.confidence > confidenceThreshold; });
    }
    emit timelineChanged();
}

void ClipAnalysisDebugVM::updateLabelCounts(const ClipAnalysis& analysis) {
    // Scene counts are computed on first use and kept, on this thread.
    auto& counting = const_cast<ClipAnalysis&>(analysis);
    const auto& confident = counting.sceneCounts();
    std::vector<SceneLabelCount> counts;
    // Goes through the unfiltered counts, so a label whose frames all fall short still gets a row,
    // with 0 confident. With 120 frames in all and 90 confident, the row holds 90 and 30.
    for (const auto& [label, all] : counting.unfilteredSceneCounts()) {
        const auto it = confident.find(label);
        const std::int64_t above = it == confident.end() ? 0 : it->second;
        counts.push_back({label, above, all - above});
    }
    // Most frequent label first; being stable, the sort leaves labels with equal totals in the
    // order they were read.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const SceneLabelCount& a, const SceneLabelCount& b) { return a.total() > b.total(); });
    // Told with the rest of the load: each change of the list rebuilds the window's rows.
    m_labelCounts = std::move(counts);
}

// A fraction from 0 to 1: of 200 frames with 150 confident, 50 were dropped, giving 0.25. No
// frames gives 0 instead of a division by zero.
double ClipAnalysisDebugVM::discardedShare() const {
    return m_totalFrames < 1 ? 0 : double(m_totalFrames - m_confidentFrames) / double(m_totalFrames);
}

// The decimal sign and percent sign come from the user's locale; 0.25 reads "25.0%" in English.
QString ClipAnalysisDebugVM::discardedShareText() const {
    return QLocale().toString(discardedShare() * 100, 'f', 1) + QLocale().percent();
}

// In the order of m_availableModels, because selectModelAt() and selectedModelIndex() use
// positions in that list.
QStringList ClipAnalysisDebugVM::modelNames() const {
    QStringList names;
    for (const auto& m : m_availableModels)
        names << QString::fromStdString(m.description());
    return names;
}

// -1 means no choice, or a chosen model that the present list doesn't contain.
int ClipAnalysisDebugVM::selectedModelIndex() const {
    if (!m_selectedModel)
        return -1;
    const auto it = std::find(m_availableModels.begin(), m_availableModels.end(), *m_selectedModel);
    return it == m_availableModels.end() ? -1 : int(it - m_availableModels.begin());
}

// An index outside the list, including the -1 of an empty picker, is ignored and the present
// choice stays.
void ClipAnalysisDebugVM::selectModelAt(int index) {
    if (index >= 0 && index < int(m_availableModels.size()))
        setSelectedModel(m_availableModels[std::size_t(index)]);
}

QVariantList ClipAnalysisDebugVM::timelinePoints() const {
    QVariantList points;
    for (const auto& s : m_timeline)
        points.push_back(QVariantMap{{"x", s.seconds},
                                     {"y", double(s.confidence)},
                                     {"label", QString::fromStdString(s.identifier)},
                                     {"confident", s.confidence > confidenceThreshold}});
    return points;
}

// The counts are cast to qint64 because std::int64_t can be long on some platforms, which
// QVariant's constructors don't take unambiguously. A tie between counted and discarded doesn't
// set moreDiscarded.
QVariantList ClipAnalysisDebugVM::labelRows() const {
    QVariantList rows;
    for (const auto& c : m_labelCounts)
        rows.push_back(QVariantMap{{"label", QString::fromStdString(c.identifier)},
                                   {"counted", qint64(c.confident)},
                                   {"discarded", qint64(c.belowThreshold)},
                                   {"total", qint64(c.total())},
                                   {"moreDiscarded", c.confident < c.belowThreshold}});
    return rows;
}

// Each card carries its checks as a nested list, in the order the rule's breakdown produced them.
QVariantList ClipAnalysisDebugVM::verdictCards() const {
    QVariantList cards;
    for (const auto& v : m_verdicts) {
        QVariantList checks;
        for (const auto& c : v.checks)
            checks.push_back(QVariantMap{{"title", QString::fromStdString(c.title)},
                                         {"detail", QString::fromStdString(c.detail)},
                                         {"passed", c.passed}});
        cards.push_back(QVariantMap{{"title", QString::fromStdString(v.title)},
                                    {"verdict", v.verdict},
                                    {"drift", v.driftWarning},
                                    {"checks", checks}});
    }
    return cards;
}

} // namespace vlm
