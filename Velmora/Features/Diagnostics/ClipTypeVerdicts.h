// Why the clip-type allocation would or would not take one clip as each of five types: the rules written out
// with every number (duration, matching frames, share of confident frames) beside the allocation's own verdict
// from `AnalysedClip::couldBe`. The breakdown keeps its own copy of the constants so it can show them; a
// difference between the two sides is flagged as drift (a constant changed on one side only).
#pragma once

#include "AnalysisResults/ClipAnalysis.h"
#include "AnalysisResults/FrameAnalysis.h"
#include "RenderTypes/CameraType.h"
#include "RenderTypes/ClipType.h"

#include "Velmora/Models/Clip/Clip.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class AnalysedClip;

struct ClipTypeRule {
    std::string title;
    ClipType clipType;
    std::optional<CameraType> camera;
    double minDuration;
    std::vector<ClassificationType> labels;
    float minShare;
    std::int64_t minCount;
};

struct AnalysisCheck {
    std::string title;
    std::string detail;
    bool passed = false;
    friend bool operator==(const AnalysisCheck&, const AnalysisCheck&) = default;
};

struct ClipTypeVerdict {
    std::string title;
    bool verdict = false;
    std::vector<AnalysisCheck> checks;
    bool driftWarning = false;
};

namespace clipTypeVerdicts {

// What the breakdown of one rule reads of a clip.
struct Counts {
    double durationSeconds = 0;
    std::int64_t matching = 0;
    std::int64_t confidentTotal = 0;
};

// The three checks of one rule, in order: "Long enough", "Matching frame count", "Share of confident frames".
std::vector<AnalysisCheck> checks(const ClipTypeRule& rule, const Counts& counts);
// Long enough and (count or share).
bool breakdownResult(const std::vector<AnalysisCheck>& checks);
// One verdict: the checks, the production verdict given, drift when the two disagree.
ClipTypeVerdict verdict(const ClipTypeRule& rule, const Counts& counts, bool productionVerdict);

} // namespace clipTypeVerdicts

// One label of the scenes model: frames above the confidence threshold and at or below it.
struct SceneLabelCount {
    std::string identifier;
    std::int64_t confident = 0;
    std::int64_t belowThreshold = 0;
    std::int64_t total() const { return confident + belowThreshold; }
    friend bool operator==(const SceneLabelCount&, const SceneLabelCount&) = default;
};

// The Clip Analysis window's model: for the clip of one file, the chosen model's winning label per frame, how
// many frames the confidence threshold dropped, the scenes model's label counts and the five type verdicts.
// One load per window; only the model choice changes afterwards. Main thread.
class ClipAnalysisDebugVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadedChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY loadedChanged)
    Q_PROPERTY(QString clipName READ clipName NOTIFY loadedChanged)
    Q_PROPERTY(QString clipSummary READ clipSummary NOTIFY loadedChanged)
    Q_PROPERTY(double durationSeconds READ durationSeconds NOTIFY loadedChanged)
    Q_PROPERTY(QStringList modelNames READ modelNames NOTIFY loadedChanged)
    Q_PROPERTY(int selectedModelIndex READ selectedModelIndex WRITE selectModelAt NOTIFY timelineChanged)
    Q_PROPERTY(QVariantList timelinePoints READ timelinePoints NOTIFY timelineChanged)
    Q_PROPERTY(qint64 totalFrames READ totalFrames NOTIFY timelineChanged)
    Q_PROPERTY(qint64 confidentFrames READ confidentFrames NOTIFY timelineChanged)
    Q_PROPERTY(QString discardedShareText READ discardedShareText NOTIFY timelineChanged)
    Q_PROPERTY(bool showsDiscardWarning READ showsDiscardWarning NOTIFY timelineChanged)
    Q_PROPERTY(QVariantList labelRows READ labelRows NOTIFY loadedChanged)
    Q_PROPERTY(QVariantList verdictCards READ verdictCards NOTIFY verdictsChanged)

public:
    static constexpr float confidenceThreshold = 0.6f;
    // The clip of a file path among the loaded jumps, else the editor's; none when there is none.
    using ClipLookup = std::function<ClipRef(const std::string& path)>;

    explicit ClipAnalysisDebugVM(QObject* parent = nullptr);
    ClipAnalysisDebugVM(std::string filePath, ClipLookup lookup, QObject* parent = nullptr);

    static const std::vector<ClipTypeRule>& rules();

    const std::vector<ClipTypeVerdict>& verdicts() const { return m_verdicts; }
    // Five verdicts in table order, replacing the last ones in one change. `rules` stands in for the table in
    // tests (a changed constant shows as drift).
    void updateVerdicts(const AnalysedClip& clip, const ClipAnalysis& analysis);
    void updateVerdicts(const AnalysedClip& clip, const ClipAnalysis& analysis, const std::vector<ClipTypeRule>& rules);

    // Finds the clip, loads its analysis, then the timeline, the label counts and the verdicts. Never throws.
    QCoro::Task<void> load();
    Q_INVOKABLE void start();
    // The model picker; a different model rebuilds the timeline and the frame figures.
    void setSelectedModel(std::optional<ModelSelection> model);
    void rebuildTimeline();
    void updateLabelCounts(const ClipAnalysis& analysis);

    bool isLoading() const { return m_isLoading; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    QString clipName() const { return QString::fromStdString(m_clipName); }
    QString clipSummary() const { return QString::fromStdString(m_clipSummary); }
    double durationSeconds() const { return m_durationSeconds; }
    const std::vector<SceneSample>& timeline() const { return m_timeline; }
    const std::vector<SceneLabelCount>& labelCounts() const { return m_labelCounts; }
    const std::vector<ModelSelection>& availableModels() const { return m_availableModels; }
    const std::optional<ModelSelection>& selectedModel() const { return m_selectedModel; }
    qint64 totalFrames() const { return m_totalFrames; }
    qint64 confidentFrames() const { return m_confidentFrames; }
    // The share of the selected model's frames at or below the threshold; 0 without frames.
    double discardedShare() const;
    // The share as a percentage with one fraction digit, in the user's locale.
    QString discardedShareText() const;
    bool showsDiscardWarning() const { return discardedShare() > 0.5; }

    QStringList modelNames() const;
    int selectedModelIndex() const;
    void selectModelAt(int index);
    // {x: seconds, y: confidence, label, confident}
    QVariantList timelinePoints() const;
    // {label, counted, discarded, total, moreDiscarded}
    QVariantList labelRows() const;
    // {title, verdict, drift, checks: [{title, detail, passed}]}
    QVariantList verdictCards() const;

signals:
    void verdictsChanged();
    void loadedChanged();
    void timelineChanged();

private:
    QString errorMessageText() const { return QString::fromStdString(m_errorMessage.value_or("")); }
    void fail(std::string message);

    std::string m_filePath;
    ClipLookup m_lookup;
    bool m_isLoading = true;
    std::optional<std::string> m_errorMessage;
    std::string m_clipName;
    std::string m_clipSummary;
    double m_durationSeconds = 0;
    std::vector<SceneSample> m_timeline;
    std::vector<SceneLabelCount> m_labelCounts;
    std::vector<ClipTypeVerdict> m_verdicts;
    std::vector<ModelSelection> m_availableModels;
    std::optional<ModelSelection> m_selectedModel;
    qint64 m_totalFrames = 0;
    qint64 m_confidentFrames = 0;
    std::shared_ptr<AnalysedClip> m_analysedClip;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~ClipAnalysisDebugVM() override;
};

} // namespace vlm
