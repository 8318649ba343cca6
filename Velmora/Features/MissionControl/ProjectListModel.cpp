/*
 * Turns the filtered projects into rows and keeps them current by listening to the list, the
 * window and the projects themselves. A signal ends either in rebuild, which works out the rows
 * again and resets the model if they differ, or in a dataChanged for the rows concerned. Values
 * are not cached: data reads them from the project whenever the view asks, so a value without a
 * watched signal would go stale on screen. Gestures go the other way, from a row number to the
 * project and on to MainWindowVM, whose own signal then refreshes the rows.
 */
#include "Velmora/Features/MissionControl/ProjectListModel.h"

#include "TYHelpers/DateHelpers.h"
#include "TYObserver/TYObserver.h"
#include "Velmora/Features/MissionControl/ProjectRowInfo.h"

#include <QVariantMap>

#include <algorithm>

namespace vlm {

ProjectListModel::ProjectListModel(ProjectListVM* list, MainWindowVM* window, std::shared_ptr<BookingsProvider> bookings,
                                   Reveal reveal, QObject* parent)
    : QAbstractListModel(parent), m_list(list), m_window(window), m_bookings(std::move(bookings)),
      m_reveal(std::move(reveal)) {
    connect(list, &ProjectListVM::filteredProjectsChanged, this, &ProjectListModel::rebuild);
    connect(list, &ProjectListVM::controlModeChanged, this, [this] {
        // The two modes are two lists: no row is expanded after a switch.
        m_expanded.clear();
        rebuild();
        emit sectionedChanged();
    });
    // A new selection changes one role, so the rows need not work out their other values again.
    connect(window, &MainWindowVM::selectedProjectsChanged, this, [this] { everyRowChanged({SelectedRole}); });
    m_filmersObserver = TYObserver::make(BookingsNotif::filmersChanged, nullptr, [this](const Notification&) {
        everyRowChanged({FilmerLineRole});
    });
    rebuild();
}

ProjectListModel::~ProjectListModel() = default;

// With no rows the range would end at index(-1), which is not a valid index, so nothing is
// emitted.
void ProjectListModel::everyRowChanged(const QList<int>& roles) {
    if (!m_rows.empty())
        emit dataChanged(index(0), index(count() - 1), roles);
}

// All mode reverses the filtered list: A, B, C is shown as C, B, A. Active mode keeps the list's
// order inside each section and puts the sections one after the other: A processing, B needing
// action, C without a section and D needing action give B, D, A. Equal sections must stay
// adjacent, as the view groups rows by SectionRole.
std::vector<ProjectRef> ProjectListModel::rowsFor() const {
    const auto& filtered = m_list->filteredProjects();
    if (m_list->controlMode() == MissionControlMode::all)
        return {filtered.rbegin(), filtered.rend()};
    std::vector<ProjectRef> needsAction;
    std::vector<ProjectRef> processing;
    for (const auto& p : filtered) {
        const auto section = projectRow::activeSection(p->listState());
        if (!section)
            continue;
        (*section == "Needs Action" ? needsAction : processing).push_back(p);
    }
    needsAction.insert(needsAction.end(), processing.begin(), processing.end());
    return needsAction;
}

// Compares the new rows with the old ones by project object and order. A reset makes views drop
// their delegates and possibly their scroll position, so it is kept for a real difference. The
// expanded flags are held by project id and survive it.
void ProjectListModel::rebuild() {
    auto rows = rowsFor();
    const bool same = std::equal(rows.begin(), rows.end(), m_rows.begin(), m_rows.end());
    if (same) {
        // An empty role list means to Qt that all roles may have changed.
        everyRowChanged({});
        return;
    }
    const int before = count();
    beginResetModel();
    // Old connections have to go before watch runs again; otherwise a project that stays in the
    // list would report each change twice, then three times.
    for (auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    for (auto& [project, watches] : m_clipWatches)
        for (auto& c : watches)
            disconnect(c);
    m_clipWatches.clear();
    m_rows = std::move(rows);
    // The filtered projects are watched, not just the rows: in active mode a project without a
    // section has no row, yet a change of its state can give it one.
    for (const auto& p : m_list->filteredProjects())
        watch(p);
    endResetModel();
    // The anchor is a row number, and after a reset that number may belong to another project.
    m_anchor = -1;
    if (before != count())
        emit countChanged();
}

// Sorts a project's signals into two kinds: those that can move it to another section and those
// that change only what its row shows. The lambdas hold a raw pointer, used to find the row and to
// look up the clip watches.
void ProjectListModel::watch(const ProjectRef& project) {
    const Project* raw = project.get();
    auto changed = [this, raw] { projectChanged(raw, false); };
    auto moved = [this, raw] { projectChanged(raw, true); };
    m_watches.push_back(connect(raw, &Project::listStateChanged, this, moved));
    m_watches.push_back(connect(raw, &Project::renderStepObservableChanged, this, moved));
    m_watches.push_back(connect(raw, &Project::stepStatusChanged, this, moved));
    for (auto signal : {&Project::nameChanged, &Project::favouriteChanged, &Project::bookingChanged,
                        &Project::filmerSelfieIdChanged, &Project::filmerVideographerIdChanged,
                        &Project::manuallyExcludeFromTVChanged, &Project::videoSourcesChanged,
                        &Project::stillsSourcesChanged, &Project::approvedChanged, &Project::saveProblemChanged,
                        &Project::renderedInfoChanged})
        m_watches.push_back(connect(raw, signal, this, changed));
    // A second connection to the same signal: the one above refreshes the row, this one moves the
    // clip watches over to the new sources.
    m_watches.push_back(connect(raw, &Project::videoSourcesChanged, this, [this, raw] { watchClips(raw); }));
    watchClips(raw);
}

// Starts from nothing for this project, so it can be called again whenever its sources or clips
// change. Three levels are watched: the set of sources, the clips of each source and the censor
// ranges of each clip. The first two call back here, because a clip added later would otherwise
// have no connection and its censoring would not reach the row.
void ProjectListModel::watchClips(const Project* project) {
    auto& watches = m_clipWatches[project];
    for (auto& c : watches)
        disconnect(c);
    // Emptied before the early return, so a project that lost its video sources keeps no stale
    // connections.
    watches.clear();
    const auto& sources = project->videoSources();
    if (!sources)
        return;
    const auto changed = [this, project] { projectChanged(project, false); };
    const auto again = [this, project] {
        watchClips(project);
        projectChanged(project, false);
    };
    watches.push_back(connect(sources.get(), &VideoSources::sourcesChanged, this, again));
    for (const auto& source : sources->sources()) {
        watches.push_back(connect(source.get(), &VideoMediaSource::clipsChanged, this, again));
        for (const auto& clip : source->clips())
            watches.push_back(connect(clip.get(), &Clip::censorRangesChanged, this, changed));
    }
}

// In active mode a change of state may move, add or remove a row, so the whole list is worked out
// again. In all mode the position does not depend on the state and refreshing the one row is
// enough. A watched project without a row is passed over.
void ProjectListModel::projectChanged(const Project* project, bool mayMoveSection) {
    if (mayMoveSection && m_list->controlMode() == MissionControlMode::active) {
        rebuild();
        return;
    }
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const ProjectRef& p) { return p.get() == project; });
    if (it == m_rows.end())
        return;
    const int row = static_cast<int>(it - m_rows.begin());
    emit dataChanged(index(row), index(row));
}

bool ProjectListModel::sectioned() const { return m_list && m_list->controlMode() == MissionControlMode::active; }

// A flat list: a valid parent is a row, and rows have no children.
int ProjectListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

// Gives null for a row out of range, which the gestures and data rely on for their own checks.
ProjectRef ProjectListModel::projectAt(int row) const {
    if (row < 0 || row >= count())
        return nullptr;
    return m_rows[static_cast<std::size_t>(row)];
}

int ProjectListModel::rowOf(const QUuid& id) const {
    for (int i = 0; i < count(); ++i)
        if (m_rows[static_cast<std::size_t>(i)]->id() == id)
            return i;
    return -1;
}

namespace {
QStringList toStringList(const std::vector<std::string>& items) {
    QStringList list;
    for (const auto& s : items)
        list << QString::fromStdString(s);
    return list;
}
} // namespace

QVariant ProjectListModel::data(const QModelIndex& index, int role) const {
    const auto p = projectAt(index.row());
    if (!p)
        return {};
    const auto state = p->listState();
    switch (role) {
    case ProjectIdRole:
        return p->id().toString(QUuid::WithoutBraces);
    case NameRole:
    case Qt::DisplayRole:
        return p->qmlName();
    case HasBookingRole:
        return p->booking().has_value();
    case SectionRole:
        // All mode gives an empty section for every row, so no headings appear there.
        return sectioned() ? QString::fromStdString(projectRow::activeSection(state).value_or("")) : QString();
    case TintRole:
        return QString::fromStdString(projectRow::backgroundColourName(state));
    case BadgesRole:
        return toStringList(
            projectRow::sourceTypeBadges(p->sourceTypes(), p->favourite(), projectRow::hasUnpaidBooking(*p)));
    case ExcludedFromTVRole:
        return p->isExcludedFromTV();
    case CensoredRole:
        return projectRow::hasCensorship(*p);
    case FilmerLineRole:
        return m_bookings ? QString::fromStdString(projectRow::filmerLine(*p, *m_bookings).value_or("")) : QString();
    case ImportedRole:
        return QStringLiteral("Imported: ") + QString::fromStdString(presentableShortDateTimeString(p->created()));
    case StatusLinesRole: {
        QVariantList lines;
        // The expanded flag decides which lines come back, which is why toggleExpanded reports
        // both roles.
        for (const auto& l : projectRow::statusLines(p->processor(), m_expanded.contains(p->id())))
            lines.append(QVariantMap{{"title", QString::fromStdString(l.title)},
                                     {"detail", QString::fromStdString(l.detail)},
                                     {"bold", l.bold},
                                     {"failed", l.failed},
                                     {"showsProgress", l.showsProgress},
                                     {"progress", QVariant::fromValue(static_cast<QObject*>(l.progress))}});
        return lines;
    }
    case ExpandedRole:
        return m_expanded.contains(p->id());
    case SelectedRole:
        return m_window && m_window->selectedProjects().contains(*p);
    case ReviewFocusRole:
        return projectRow::reviewIsSuggested(state);
    case EditFocusRole:
        return projectRow::editIsSuggested(state);
    case CanEditRole:
        return p->videoSources() != nullptr;
    case ListStateRole:
        return static_cast<int>(state);
    case SaveProblemRole:
        return QString::fromStdString(p->saveProblem().value_or(""));
    case WithoutMusicRole:
        return QString::fromStdString(p->withoutMusicLine().value_or(""));
    default:
        return {};
    }
}

// The names under which QML delegates read the roles. A role missing here cannot be reached by
// name from a delegate.
QHash<int, QByteArray> ProjectListModel::roleNames() const {
    return {{ProjectIdRole, "projectId"},     {NameRole, "name"},
            {HasBookingRole, "hasBooking"},   {SectionRole, "section"},
            {TintRole, "tint"},               {BadgesRole, "badges"},
            {ExcludedFromTVRole, "excludedFromTV"}, {CensoredRole, "censored"},
            {FilmerLineRole, "filmerLine"},   {ImportedRole, "imported"},
            {StatusLinesRole, "statusLines"}, {ExpandedRole, "expanded"},
            {SelectedRole, "selected"},       {ReviewFocusRole, "reviewFocus"},
            {EditFocusRole, "editFocus"},     {CanEditRole, "canEdit"},
            {ListStateRole, "listState"},     {SaveProblemRole, "saveProblem"},
            {WithoutMusicRole, "withoutMusic"}};
}

// Works on a copy of the selection and hands it over once at the end, so the window sees one
// change per gesture.
void ProjectListModel::select(int row, int gesture) {
    const auto p = projectAt(row);
    if (!p || !m_window)
        return;
    auto selection = m_window->selectedProjects();
    switch (gesture) {
    case Toggle:
        // remove tells whether the project was selected; if it was not, the click adds it.
        if (!selection.remove(p->id()))
            selection.insert(p);
        m_anchor = row;
        break;
    case Range: {
        // The anchor stays where it is, so repeated range clicks grow and shrink around the same
        // row: with anchor 2, a click on 5 selects 2 to 5 and a following click on 0 selects 0 to
        // 2. Without an anchor the clicked row alone is selected.
        const int from = m_anchor < 0 ? row : std::min(m_anchor, row);
        const int to = m_anchor < 0 ? row : std::max(m_anchor, row);
        selection = {};
        for (int i = from; i <= to; ++i)
            selection.insert(projectAt(i));
        break;
    }
    default:
        selection = ProjectSelection({p});
        m_anchor = row;
        break;
    }
    m_window->setSelectedProjects(std::move(selection));
}

// Flags belong to ids, not row numbers, so an expanded project stays expanded when its row moves.
void ProjectListModel::toggleExpanded(int row) {
    const auto p = projectAt(row);
    if (!p)
        return;
    if (!m_expanded.remove(p->id()))
        m_expanded.insert(p->id());
    emit dataChanged(index(row), index(row), {ExpandedRole, StatusLinesRole});
}

void ProjectListModel::review(int row) {
    if (const auto p = projectAt(row); p && m_window) {
        m_window->setSelectedProjects(ProjectSelection({p}));
        m_window->setDisplay(MainColumnNav::reviewOf(p));
    }
}

// Does nothing for a project without video sources, the same condition CanEditRole reports.
void ProjectListModel::edit(int row) {
    if (const auto p = projectAt(row); p && m_window && p->videoSources()) {
        m_window->setSelectedProjects(ProjectSelection({p}));
        m_window->setDisplay(MainColumnNav::edit(p));
    }
}

void ProjectListModel::addToSelection(int row) {
    if (const auto p = projectAt(row); p && m_window) {
        auto selection = m_window->selectedProjects();
        // An already selected project leaves the selection as it is and sends no change.
        if (selection.insert(p))
            m_window->setSelectedProjects(std::move(selection));
    }
}

void ProjectListModel::showInFinder(int row) {
    if (const auto p = projectAt(row); p && m_reveal)
        m_reveal(p->projectPath());
}

} // namespace vlm
