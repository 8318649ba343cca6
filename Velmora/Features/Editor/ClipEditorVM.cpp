/*
 * Backs the editor of one clip: it passes the clip's signals on to the view, owns the player and
 * the trimmer strip, and turns the view's actions into changes of the clip. An edit typically asks
 * refused() first, changes the clip and then calls saved(), which requests a save from the project
 * editor. loadPlayer() builds player and strip together and runs again when the file goes missing
 * or returns, or the orientation changes. Work that continues after a co_await checks the shared
 * m_alive flag before it touches this object.
 */
#include "Velmora/Features/Editor/ClipEditorVM.h"
#include "Velmora/Features/Editor/Retire.h"

#include "TYHelpers/RegularFile.h"
#include "TYHelpers/ShownText.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/Editor/ProjectEditorVM.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"

#include "Velmora/Models/Project/VideoMediaSource.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace vlm {

ClipEditorVM::ClipEditorVM(ProjectEditorVM* projectEditor, ClipRef clip)
    : m_projectEditor(projectEditor), m_clip(std::move(clip)),
      m_makePlayer([this]() -> std::shared_ptr<EditPlayer> {
          // A file that cannot be opened gets no player, and so no strip.
          std::error_code error;
          if (!m_clip->file() || !openRegularFile(m_clip->file()->path(), error))
              return nullptr;
          return std::make_shared<SignalEditPlayer>();
      }),
      m_volume(Defaults::editPlayerVolume.read()),
      m_muted(Defaults::editPlayerMuted.read()) {
    // These signals share one notification, so the view reads all clip properties again when any
    // of them fires.
    for (auto signal : {&Clip::typeChanged, &Clip::orientationChanged, &Clip::listenToCustomerChanged,
                        &Clip::integrityReportChanged, &Clip::leftTrimSecondsChanged, &Clip::rightTrimSecondsChanged,
                        &Clip::missingChanged})
        connect(m_clip.get(), signal, this, &ClipEditorVM::clipChanged);
    // Runs for each new list of ranges. The old connections are dropped first: a range kept in the
    // new list would otherwise be connected twice, and one taken out could still notify if
    // something else holds it.
    const auto observeRanges = [this] {
        for (const auto& c : m_rangeConnections)
            disconnect(c);
        m_rangeConnections.clear();
        for (const auto& range : m_clip->censorRanges()) {
            m_rangeConnections.push_back(
                connect(range.get(), &CensorRange::startChanged, this, &ClipEditorVM::censorRangesChanged));
            m_rangeConnections.push_back(
                connect(range.get(), &CensorRange::endChanged, this, &ClipEditorVM::censorRangesChanged));
        }
        emit censorRangesChanged();
    };
    // Its file found gone or back while shown: the player and its strip go or come back with it.
    connect(m_clip.get(), &Clip::missingChanged, this, [this] {
        // Acts only on a mismatch: a player whose file is missing, or no player though the file is
        // there. In the other two states the strip is left as it is.
        if (bool(m_player) == m_clip->missing())
            loadPlayer();
    });
    connect(m_clip.get(), &Clip::censorRangesChanged, this, observeRanges);
    // The signal reports only later changes, so the ranges already on the clip are connected by
    // this direct call.
    observeRanges();
    if (m_projectEditor)
        connect(m_projectEditor, &ProjectEditorVM::lockedChanged, this, &ClipEditorVM::lockedChanged);

    for (auto signal : {&Clip::typeChanged, &Clip::leftTrimSecondsChanged, &Clip::rightTrimSecondsChanged})
        connect(m_clip.get(), signal, this, &ClipEditorVM::selectionChanged);
    // The target length of a canopy clip depends on how many such clips the source has, so a
    // change of that count changes this clip's text too.
    if (auto source = std::dynamic_pointer_cast<VideoMediaSource>(m_clip->videoSourceInfoProvider()))
        connect(source.get(), &VideoMediaSource::canopyClipCountChanged, this, &ClipEditorVM::selectionChanged);
    const auto observePoints = [this] {
        for (const auto& c : m_pointConnections)
            disconnect(c);
        m_pointConnections.clear();
        for (const auto& point : m_clip->interestPoints())
            for (auto signal : {&InterestPoint::aiLocationSecondsChanged, &InterestPoint::accelerometerLocationSecondsChanged,
                                &InterestPoint::manualLocationSecondsChanged, &InterestPoint::locationSecondsChanged})
                m_pointConnections.push_back(connect(point.get(), signal, this, &ClipEditorVM::interestPointsChanged));
        emit interestPointsChanged();
    };
    connect(m_clip.get(), &Clip::interestPointsChanged, this, observePoints);
    observePoints();
}

// Coroutines hold their own pointer to this flag, so they can still read it once the editor is
// gone.
ClipEditorVM::~ClipEditorVM() { *m_alive = false; }

ProjectEditorVM* ClipEditorVM::projectEditor() const { return m_projectEditor; }

void ClipEditorVM::loadPlayer() {
    if (!m_projectEditor) {
        m_player.reset();
        m_trimmer.reset();
        emit trimmerChanged();
        return;
    }
    // Taken from the old strip before it is replaced, so the new one can be laid out at once
    // without waiting for the view to report its width again.
    const auto width = m_trimmer ? m_trimmer->width() : std::nullopt;
    m_player = m_makePlayer ? m_makePlayer() : nullptr;
    std::unique_ptr<TrimmerVM> trimmer;
    if (m_player) {
        trimmer = std::make_unique<TrimmerVM>(m_projectEditor->project(), m_clip, m_player, m_frames, m_pickerFrames);
        trimmer->setWidth(width);
        trimmer->setupInterestPickers();
        connect(trimmer.get(), &TrimmerVM::trimmed, this, &ClipEditorVM::saved);
        connect(trimmer.get(), &TrimmerVM::widthChanged, this, &ClipEditorVM::censorRangesChanged);
    }
    // The new strip is in place before trimmerChanged is emitted, so the view reads the new one,
    // while the old one lives until the view has been told. Releasing it earlier would leave the
    // view with a dead object during the switch.
    auto old = std::exchange(m_trimmer, std::move(trimmer));
    emit trimmerChanged();
    retire(std::move(old));
    // The insets of the censor boxes are worked out from the strip's width, so they have to be
    // read again with the new strip.
    emit censorRangesChanged();
}

void ClipEditorVM::setPlayerVolume(float volume) {
    // A value that is not a number becomes full volume. Clamping alone would let it through, and
    // as it never equals itself, every later call would count as a change.
    volume = std::clamp(std::isfinite(volume) ? volume : 1.0f, 0.0f, 1.0f);
    if (m_volume == volume)
        return;
    m_volume = volume;
    emit playerSettingsChanged();
}

void ClipEditorVM::setPlayerMuted(bool muted) {
    if (m_muted == muted)
        return;
    m_muted = muted;
    emit playerSettingsChanged();
}

void ClipEditorVM::savePlayerSettings() {
    // The setters change only this editor's values; they reach the defaults here, and only if
    // there was a player to use them on.
    if (!m_player)
        return;
    Defaults::editPlayerVolume.write(m_volume);
    Defaults::editPlayerMuted.write(m_muted);
}

QString ClipEditorVM::fileName() const {
    return m_clip->file() ? QString::fromStdString(text::shownText(m_clip->file()->fileName(), "Clip file name")) : QString();
}

QUrl ClipEditorVM::fileUrl() const {
    return m_clip->file() ? QUrl::fromLocalFile(QString::fromStdString(m_clip->file()->path().string())) : QUrl();
}

double ClipEditorVM::durationSeconds() const {
    const double d = m_clip->duration().toSeconds();
    return std::isfinite(d) && d > 0 ? d : 0;
}

QStringList ClipEditorVM::clipTypeNames() {
    QStringList names;
    for (const auto type : clipType::selectableTypes())
        names.push_back(QString::fromStdString(clipType::displayName(type)));
    return names;
}

QString ClipEditorVM::typeSymbol(ClipType type) {
    const auto symbol = clipType::symbol(type);
    // Types without a symbol of their own fall back to the custom one, so the list of symbols
    // stays in step with the list of names, index for index.
    return QString::fromStdString(symbol ? *symbol : clipType::customSymbol(type));
}

QStringList ClipEditorVM::clipTypeSymbols() {
    QStringList symbols;
    for (const auto type : clipType::selectableTypes())
        symbols.push_back(typeSymbol(type));
    return symbols;
}

int ClipEditorVM::clipTypeIndex() const {
    const auto types = clipType::selectableTypes();
    const auto it = std::find(types.begin(), types.end(), m_clip->type());
    // -1 tells the picker that the clip's type is not among the selectable ones.
    return it == types.end() ? -1 : int(it - types.begin());
}

bool ClipEditorVM::locked() const { return m_projectEditor && m_projectEditor->locked(); }

QString ClipEditorVM::corruptionTitle() const {
    const auto& report = m_clip->integrityReport();
    if (!report)
        return {};
    const bool video = !report->videoRegions.empty();
    const bool audio = !report->audioRegions.empty();
    if (video && audio)
        return QStringLiteral("Corrupt video and audio");
    if (video)
        return QStringLiteral("Corrupt video");
    if (audio)
        return QStringLiteral("Corrupt audio");
    // A report without damaged regions gives the same empty title as no report.
    return {};
}

// An editor whose project is gone refuses as well, so callers that pass this check have a project
// to save.
bool ClipEditorVM::refused() { return !m_projectEditor || m_projectEditor->refuseWhenLocked(); }

void ClipEditorVM::saved() {
    if (m_projectEditor)
        m_projectEditor->requestSave();
}

// MARK: - Selection info

std::optional<int> ClipEditorVM::targetSeconds(ClipType type, std::optional<std::int64_t> canopyClipCount) {
    switch (type) {
    case ClipType::introInterview: return 25;
    case ClipType::regular: return 5;
    // An unknown count is not equal to 1, so it gets 15, the target for several clips.
    case ClipType::canopy: return canopyClipCount == 1 ? 25 : 15;
    case ClipType::landing: return 15;
    case ClipType::exitInterview: return 20;
    case ClipType::landingAndInterview: return 30;
    default: return std::nullopt;
    }
}

QString ClipEditorVM::targetText() const {
    const auto source = m_clip->videoSourceInfoProvider();
    const auto target =
        targetSeconds(m_clip->type(), source ? std::optional(source->canopyClipCount()) : std::nullopt);
    return target ? QString::asprintf("Target: ~%llds", static_cast<long long>(*target)) : QString();
}

QString ClipEditorVM::lengthText(double duration, double leftTrim, double rightTrim) {
    // Clips under 3 seconds show a decimal in the whole length too. 12.4 seconds with trims of 1
    // and 2.5 read "8.9 / 12 s"; an untrimmed 2.6 reads "2.6 / 2.6 s".
    const QString whole = duration < 3 ? QString::asprintf("%.1f", duration) : QString::asprintf("%.0f", duration);
    return QString::asprintf("%.1f", duration - leftTrim - rightTrim) + " / " + whole + " s";
}

QString ClipEditorVM::lengthText() const {
    return lengthText(m_clip->duration().toSeconds(), m_clip->leftTrimSeconds(), m_clip->rightTrimSeconds());
}

QCoro::Task<void> ClipEditorVM::resetClip() {
    if (refused())
        co_return;
    // Local copies live in the coroutine's frame: the clip stays valid while its points are
    // placed, and the flag can be read even if the editor is destroyed meanwhile.
    auto clip = m_clip;
    auto alive = m_alive;
    auto placing = clip->positionInterestPoints();
    co_await std::move(placing);
    if (*alive)
        saved();
}

void ClipEditorVM::startResetClip() {
    // The editor is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while the lambda object, with its captures, is gone after this statement.
    [](ClipEditorVM* self) -> QCoro::Task<void> {
        auto resetting = self->resetClip();
        co_await std::move(resetting);
    }(this);
}

QString ClipEditorVM::debugPosition(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds))
        return QStringLiteral("—");
    const QLocale locale;
    QString text = locale.toString(double(float(*seconds)), 'f', 2);
    const QString mark = locale.decimalPoint();
    // Only zeros behind the decimal mark are cut: 3.50 becomes 3.5, and 100.00 becomes 100 because
    // the loop stops at the mark, which is then removed as well.
    if (text.contains(mark)) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith(mark))
            text.chop(mark.size());
    }
    return text;
}

QVariantList ClipEditorVM::interestPointDebugRows() const {
    auto points = m_clip->interestPoints();
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a->interestType() < b->interestType(); });
    QVariantList rows;
    for (const auto& p : points) {
        const auto manual = p->manualLocationSeconds();
        const auto accel = p->accelerometerLocationSeconds();
        const auto ai = p->aiLocationSeconds();
        // Manual goes before accelerometer and accelerometer before AI; the number is the column
        // to highlight, -1 for none.
        const int active = manual ? 2 : accel ? 1 : ai ? 0 : -1;
        const char* name = p->interestType() == InterestType::exit      ? "Exit"
                           : p->interestType() == InterestType::opening ? "Opening"
                                                                        : "Landing";
        rows.push_back(QVariantMap{{"name", QString::fromLatin1(name)},
                                   {"ai", debugPosition(ai)},
                                   {"accel", debugPosition(accel)},
                                   {"manual", debugPosition(manual)},
                                   {"final", debugPosition(p->locationSeconds())},
                                   {"active", active}});
    }
    return rows;
}

// MARK: - Censor ranges

bool ClipEditorVM::addCensorRange() {
    if (!censorOffered() || refused())
        return false;
    // A clip shorter than the default length gets a range that covers it to its end.
    const double end = std::min(durationSeconds(), newCensorLength);
    const auto ranges = m_clip->censorRanges();
    // The exact comparison finds a new range that has not been moved yet, so repeated clicks do
    // not stack identical ones. Once it has been dragged, another can be added.
    if (std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return r->start() == 0 && r->end() == end; }))
        return false;
    auto list = ranges;
    list.push_back(std::make_shared<CensorRange>(0.0, end));
    m_clip->setCensorRanges(std::move(list));
    saved();
    return true;
}

void ClipEditorVM::removeCensorRange(int index) {
    const auto ranges = m_clip->censorRanges();
    // The index is checked first, so an out-of-date one from the view does not reach the project
    // editor.
    if (index < 0 || index >= int(ranges.size()) || refused())
        return;
    const QUuid id = ranges[std::size_t(index)]->id();
    CensorRangeList kept;
    std::copy_if(ranges.begin(), ranges.end(), std::back_inserter(kept), [&](const auto& r) { return r->id() != id; });
    m_clip->setCensorRanges(std::move(kept));
    saved();
}

std::optional<CensorVM> ClipEditorVM::censorAt(int index) const {
    const auto ranges = m_clip->censorRanges();
    if (index < 0 || index >= int(ranges.size()))
        return std::nullopt;
    // Without a strip the width is 0, for which CensorVM turns each drag into a step of 0 seconds.
    const double width = m_trimmer ? m_trimmer->widthValue() : 0;
    return CensorVM(ranges[std::size_t(index)], m_player, width, durationSeconds());
}

void ClipEditorVM::adjustCensorStart(int index, double dx) {
    // The CensorVM lasts for one drag step only; it shares the range object with the clip, so the
    // change stays.
    if (auto vm = censorAt(index); vm && !refused()) {
        vm->adjustLeft(dx);
        saved();
    }
}

void ClipEditorVM::adjustCensorEnd(int index, double dx) {
    if (auto vm = censorAt(index); vm && !refused()) {
        vm->adjustRight(dx);
        saved();
    }
}

void ClipEditorVM::moveCensor(int index, double dx) {
    if (auto vm = censorAt(index); vm && !refused()) {
        vm->move(dx);
        saved();
    }
}

QVariantList ClipEditorVM::censorRangesValue() const {
    QVariantList list;
    const auto ranges = m_clip->censorRanges();
    for (int i = 0; i < int(ranges.size()); ++i) {
        const auto vm = censorAt(i);
        list.push_back(QVariantMap{{"start", ranges[std::size_t(i)]->start()},
                                   {"end", ranges[std::size_t(i)]->end()},
                                   {"leading", vm->leadingInset()},
                                   {"trailing", vm->trailingInset()}});
    }
    return list;
}

// MARK: - Properties

QCoro::Task<bool> ClipEditorVM::setClipType(ClipType type) {
    if (!m_projectEditor)
        co_return false;
    // Nothing of this object is used after the await, so no flag is checked here;
    // setClipTypeIndex(), which emits afterwards, needs one.
    auto setting = m_projectEditor->setType(type, m_clip);
    const bool done = co_await std::move(setting);
    co_return done;
}

void ClipEditorVM::setClipTypeIndex(int index) {
    const auto types = clipType::selectableTypes();
    if (index < 0 || index >= int(types.size()) || types[std::size_t(index)] == m_clip->type() || !clipTypeChoosable())
        return;
    [](ClipEditorVM* self, std::shared_ptr<bool> alive, ClipType type) -> QCoro::Task<void> {
        auto setting = self->setClipType(type);
        co_await std::move(setting);
        if (*alive)
            emit self->clipChanged(); // the picker shows the clip's type, also when the change was refused
    }(this, m_alive, types[std::size_t(index)]);
}

void ClipEditorVM::setOrientationValue(int orientation) {
    // The number is checked against the enum's ends before it is cast, so no value outside it
    // reaches the clip.
    if (orientation < int(Orientation::up) || orientation > int(Orientation::right) ||
        m_clip->orientation() == Orientation(orientation) || refused())
        return;
    m_clip->setOrientation(Orientation(orientation));
    saved();
    loadPlayer();
}

QString ClipEditorVM::customerSound() const {
    const auto listen = m_clip->listenToCustomer();
    return !listen ? QStringLiteral("auto") : *listen ? QStringLiteral("on") : QStringLiteral("off");
}

void ClipEditorVM::cycleCustomerSound() {
    if (!customerSoundShown())
        return;
    const auto listen = m_clip->listenToCustomer();
    // The order is auto, on, off, auto. Where "on" is not allowed, auto goes straight to off,
    // because the value set is then false.
    m_clip->setListenToCustomer(!listen ? std::optional(customerSoundAllowsOn()) : *listen ? std::optional(false)
                                                                                        : std::nullopt);
    saved();
}

void ClipEditorVM::generate() {
    if (m_projectEditor)
        m_projectEditor->generate();
}

} // namespace vlm
