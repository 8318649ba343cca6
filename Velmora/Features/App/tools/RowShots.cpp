/*
 * Drives one fixture jump through a fixed sequence of states in the running window and hands a
 * cropped picture of its row to the caller after each. Data goes into the models (filmers, step
 * statuses, rendered info, approval), the window lays itself out during `wait`, and the row is
 * then read back through the list model's roles and grabbed from the sidebar. The states build on
 * one another, so the order of the pictures matters: a step left out or moved changes those after
 * it.
 */
#include "Velmora/Features/App/tools/RowShots.h"

#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/tests/KnownFilmers.h"
#include "Velmora/Features/App/ItemSearch.h"
#include "Velmora/Models/Project/RenderedInfo.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"
#include "tests/support/FileSizeLimit.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>

#include <optional>

namespace vlm::screenshots {
namespace {

void mouse(QQuickWindow& window, QEvent::Type type, QPointF at) {
    // The last button argument is what is still held after the event, hence none on release.
    QMouseEvent event(type, at, window.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

// The window at that width, then the handle between the sidebar and the detail column dragged as a hand does
// until the sidebar is that wide.
void resize(QQuickWindow& window, int windowWidth, double sidebarWidth, const std::function<void(int)>& wait) {
    window.resize(windowWidth, window.height());
    wait(400);
    auto* sidebar = itemSearch::inWindow(window, "missionControlView");
    // Without the sidebar the window keeps its new width and nothing is dragged.
    if (!sidebar)
        return;
    const QRectF side = itemSearch::sceneRect(sidebar);
    // Both ends sit one unit right of the sidebar's edge, so the drag covers exactly the change in
    // width: with the sidebar from 0 to 280 and 200 wanted, it goes from 281 to 201.
    const QPointF start(side.right() + 1, side.center().y());
    const QPointF end(side.left() + sidebarWidth + 1, start.y());
    mouse(window, QEvent::MouseButtonPress, start);
    for (int i = 1; i <= 12; ++i)
        mouse(window, QEvent::MouseMove, start + (end - start) * i / 12.0);
    mouse(window, QEvent::MouseButtonRelease, end);
    wait(400);
}

} // namespace

void projectRow(VelmoraApp& shell, QQuickWindow& window, const std::function<void(const QString&, const QImage&)>& write,
                const std::function<void(int)>& wait, const std::function<void(const std::string&)>& failed) {
    // The filmers' list can be swapped only on the test provider; with another one nothing is
    // pictured.
    auto filmers = std::dynamic_pointer_cast<test::KnownFilmers>(Dependencies::get<BookingsProviderKey>());
    if (!filmers) {
        failed("the row's pictures need the known filmers");
        return;
    }
    const auto arrive = [&](std::vector<Filmer> list) {
        // The list is replaced before the notification, so observers that read it in response find
        // the new one.
        filmers->known = std::move(list);
        postNotification(BookingsNotif::filmersChanged);
    };
    arrive({});

    // A jump of two cameras whose steps hold what each picture sets; both filmers named by id.
    ProjectRef jump;
    {
        // The override lasts for this block, so the jump has to be made inside it.
        Dependencies::Override<ProjectServicesKey> steps(std::make_shared<test::FakeServices>());
        Booking booking;
        booking.id = 4711;
        booking.name = "Frances Allen";
        booking.link = "row-states";
        booking.product = Product{};
        jump = Project::make(VideoSources::make({VideoMediaSource::make(CameraType::handcam, {}),
                                                 VideoMediaSource::make(CameraType::videographer, {})}),
                             StillsSourceManager::make(nullptr), "Import 17", booking);
    }
    jump->setFilmerVideographerId(Filmer::dummies()[0].id);
    jump->setFilmerSelfieId(Filmer::dummies()[1].id);
    const auto setSteps = [&](std::vector<StepStatus> statuses) {
        // A status is used up only by a step the jump has; steps beyond the end of the list become
        // done.
        std::size_t i = 0;
        for (auto type : {ProcessStepType::findBooking, ProcessStepType::analyse, ProcessStepType::photos,
                          ProcessStepType::render, ProcessStepType::upload})
            if (auto* step = jump->processor().firstStep(type))
                step->setStatus(i < statuses.size() ? statuses[i++] : StepStatus::done(), std::nullopt);
        emit jump->listStateChanged();
    };
    const auto done = StepStatus::done();
    setSteps({done, done, done, StepStatus::queued(), StepStatus::waitingForUpload()});
    auto* list = shell.projectListVM();
    auto projects = list->projects();
    projects.push_back(jump);
    list->setProjects(projects);
    shell.mainWindowVM()->showInfo();
    list->setControlMode(MissionControlMode::all);
    const QSize before = window.size();
    resize(window, 1400, 280, wait);

    // From the approval on the disk takes nothing (so the retries keep failing), but for the pictures: the limit
    // is lifted while each is written.
    std::optional<test::FileSizeLimit> full;
    // The row and the one below it, across the sidebar.
    const auto shot = [&](const QString& name, bool shown, const std::string& what) {
        // The newest jump comes first: the list at its top (a narrower sidebar leaves it scrolled elsewhere).
        if (auto* rows = itemSearch::inWindow(window, "projectList"))
            QMetaObject::invokeMethod(rows, "positionViewAtBeginning");
        wait(400);
        // A failed check is reported but the picture is still taken; a row that cannot be found
        // gives no picture.
        if (!shown)
            failed("the row does not show " + what);
        const int row = shell.projectRows()->rowOf(jump->id());
        auto* item = itemSearch::inWindow(window, QStringLiteral("projectRow_%1").arg(row));
        auto* sidebar = itemSearch::inWindow(window, "missionControlView");
        if (!item || !sidebar) {
            failed("the list shows no row of " + jump->name());
            return;
        }
        QRectF area = itemSearch::sceneRect(item);
        if (auto* next = itemSearch::inWindow(window, QStringLiteral("projectRow_%1").arg(row + 1)))
            area = area.united(itemSearch::sceneRect(next));
        const QRectF side = itemSearch::sceneRect(sidebar);
        // Full sidebar width with 6 units spare above and below: rows from 100 to 200 give 94 to
        // 206.
        area = QRectF(side.left(), area.top() - 6, side.width(), area.height() + 12);
        // The grabbed image is in device pixels while the scene is not: at a ratio of 2, an area
        // 280 by 112 is cut out as 560 by 224.
        const qreal scale = window.devicePixelRatio();
        const auto image = window.grabWindow().copy(QRectF(area.topLeft() * scale, area.size() * scale).toRect());
        // The window was grabbed before the limit is lifted, so a retry that succeeds during the
        // write cannot alter this picture. The limit returns only if it was on.
        const bool limited = full.has_value();
        full.reset();
        write(name, image);
        if (limited)
            full.emplace(64);
    };
    // The row number is looked up at each call, since the list may have been reordered.
    const auto rowText = [&](ProjectListModel::Role role) {
        auto* rows = shell.projectRows();
        return rows->data(rows->index(rows->rowOf(jump->id())), role).toString();
    };

    shot("56a-row-filmers-unknown", rowText(ProjectListModel::FilmerLineRole).isEmpty(), "no filmer line");
    arrive(Filmer::dummies());
    shot("56b-row-filmers-arrived", !rowText(ProjectListModel::FilmerLineRole).isEmpty(), "the filmers");
    auto info = RenderedInfo::make(jump->id(), jump->videoSources());
    // Names the jump's own render types as made without music; with no render types the list is
    // empty and the check below fails.
    info.rendersWithoutMusic = jump->renderTypes().value_or(std::vector<RenderType>{});
    jump->setRenderedInfo(info);
    shot("56c-row-without-music", !rowText(ProjectListModel::WithoutMusicRole).isEmpty(), "the movies made without music");
    // The limit has to be in force before the approval, or the change would be saved at once.
    full.emplace(64);
    jump->setApproved(true);
    shot("56d-row-not-saved", !rowText(ProjectListModel::SaveProblemRole).isEmpty(), "that the approval is not saved");
    setSteps({done, done, done, StepStatus::running(), StepStatus::waitingForUpload()});
    shell.projectRows()->toggleExpanded(shell.projectRows()->rowOf(jump->id()));
    shot("56e-row-every-step", rowText(ProjectListModel::ExpandedRole) == "true", "every step");
    // The pictures passed `true` check no text; they fail only when the row cannot be found.
    resize(window, window.minimumWidth(), 200, wait);
    shot("56f-row-narrow", true, "");
    resize(window, 1800, 600, wait);
    shot("56g-row-wide", true, "");
    // A second toggle folds the row up again, so the next pictures show it collapsed.
    shell.projectRows()->toggleExpanded(shell.projectRows()->rowOf(jump->id()));
    setSteps({done, done, done, done, StepStatus::blocked()});
    resize(window, 1400, 280, wait);
    shot("56h-row-upload-blocked", true, "");
    info.rendersWithoutMusic.clear();
    jump->setRenderedInfo(info);
    full.reset();
    // With the limit gone, a retry can succeed. This waits up to 400 times 100 ms, and the check
    // below reports a problem that is still there.
    for (int i = 0; i < 400 && !rowText(ProjectListModel::SaveProblemRole).isEmpty(); ++i)
        wait(100);
    shot("56i-row-saved-with-music", rowText(ProjectListModel::SaveProblemRole).isEmpty() &&
                                         rowText(ProjectListModel::WithoutMusicRole).isEmpty(),
         "the music and no save problem");
    arrive({});
    shot("56j-row-filmers-gone", rowText(ProjectListModel::FilmerLineRole).isEmpty(), "no filmer line");
    arrive(Filmer::dummies());
    // The filmers and the window size are put back, but the jump stays in the list.
    window.resize(before);
    wait(300);
}

} // namespace vlm::screenshots
