/*
 * Scans the clips of the project that the supplied callback returns and presents the progress and
 * the damaged clips as texts and lists for the window. run() drives it: it sets the state, resets
 * the figures of an earlier run, passes a progress callback to the checker and stores the clips
 * that come back. A shared flag, cleared in the destructor, tells that callback and the resumed
 * coroutine whether the object still exists.
 */
#include "Velmora/Features/Diagnostics/MediaIntegrityVM.h"

#include "Velmora/Features/MediaIntegrity/MediaIntegrityChecker.h"

#include "TYHelpers/ShownText.h"
#include "TYHelpers/StringHelpers.h"

#include <algorithm>

namespace vlm {

MediaIntegrityVM::MediaIntegrityVM(OpenJump openJump, QObject* parent)
    : QObject(parent), m_openJump(std::move(openJump)) {}

MediaIntegrityVM::~MediaIntegrityVM() { *m_alive = false; }

void MediaIntegrityVM::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void MediaIntegrityVM::setProgress(ClipRef clip, int completed, int total) {
    if (m_currentClip == clip && m_completed == completed && m_total == total)
        return;
    m_currentClip = std::move(clip);
    m_completed = completed;
    m_total = total;
    emit progressChanged();
}

QString MediaIntegrityVM::clipFileName(const Clip& clip) {
    return QString::fromStdString(text::shownText(clip.file()->path().stem().string(), "Clip file name"));
}

ClipList MediaIntegrityVM::sortedDamaged() const {
    auto sorted = m_damaged;
    // Clips from different folders can share a file name; a stable sort keeps those in their
    // m_damaged order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ClipRef& a, const ClipRef& b) {
        return text::finderLess(clipFileName(*a).toStdString(), clipFileName(*b).toStdString());
    });
    return sorted;
}

QCoro::Task<void> MediaIntegrityVM::run() {
    const auto project = m_openJump ? m_openJump() : nullptr;
    if (!project) {
        setState(State::noProject);
        co_return;
    }
    setState(State::scanning);
    if (const auto name = QString::fromStdString(project->name()); name != m_projectName) {
        m_projectName = name;
        emit projectNameChanged();
    }
    // The total of an earlier run stays until the checker reports; on a first run it is 0, which
    // progress() turns into 0.
    setProgress(m_currentClip, 0, m_total);
    if (!m_damaged.empty()) {
        m_damaged.clear();
        emit damagedChanged();
    }
    // This run counts as the jump's check: a failed render does not scan it again.
    project->markIntegrityCheckStarted();
    // Copied before the suspension, because afterwards m_alive itself may have gone with the
    // object.
    const auto alive = m_alive;
    auto checking = MediaIntegrityChecker().validateTracks(project, [this, alive](const ClipRef& clip, std::size_t index, std::size_t count) {
        if (*alive)
            setProgress(clip, int(index), int(count));
    });
    auto damaged = co_await std::move(checking);
    if (!*alive)
        co_return;
    m_damaged = std::move(damaged);
    // Old watches go first, or a clip damaged in two runs would emit damagedChanged twice for one
    // new report.
    for (const auto& c : m_reportWatches)
        disconnect(c);
    m_reportWatches.clear();
    for (const auto& clip : m_damaged)
        m_reportWatches.push_back(connect(clip.get(), &Clip::integrityReportChanged, this, &MediaIntegrityVM::damagedChanged));
    setProgress(nullptr, m_total, m_total);
    emit damagedChanged();
    setState(State::finished);
}

void MediaIntegrityVM::start() {
    // The lambda captures nothing, since its closure ends with this statement while the coroutine
    // may still be suspended; parameters live on in the coroutine frame.
    [](MediaIntegrityVM* self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        auto running = self->run();
        co_await std::move(running);
        (void)alive;
    }(this, m_alive);
}

QString MediaIntegrityVM::scanningText() const {
    if (!m_currentClip)
        return QStringLiteral("Starting");
    // m_completed counts from 0, so 2 of a total of 5 reads "3 of 5".
    return clipFileName(*m_currentClip) + " - " + QString::number(m_completed + 1) + " of " + QString::number(m_total);
}

QString MediaIntegrityVM::finishedText() const {
    if (m_damaged.empty())
        return "All " + QString::number(m_total) + " clips decoded cleanly.";
    return "Damaged tracks in " + QString::number(m_damaged.size()) + " of " + QString::number(m_total) + " clips";
}

QVariantList MediaIntegrityVM::damagedEntries() const {
    QVariantList entries;
    for (const auto& clip : sortedDamaged()) {
        const auto& report = clip->integrityReport();
        entries.push_back(QVariantMap{{"id", clip->id().toString(QUuid::WithoutBraces)},
                                      {"name", clipFileName(*clip)},
                                      {"report", report ? QString::fromStdString(report->summary()) : QString()}});
    }
    return entries;
}

} // namespace vlm
