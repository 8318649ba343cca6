// A project row in the live Mission Control list while what it shows changes under it: the filmers arriving,
// the pipeline's lines, the line of movies made without music coming and going, a change the disk did not
// take, an expanded row, a narrow and a wide window and sidebar. After each change nothing a row draws (its
// texts, buttons, marks and bars) lies over anything else of it or outside it, and no row lies over the next.
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/tests/KnownFilmers.h"
#include "Velmora/Features/App/ItemSearch.h"
#include "Velmora/Features/App/tests/LiveShell.h"
#include "Velmora/Features/MissionControl/ProjectListModel.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "tests/support/FileSizeLimit.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace vlm::test {
namespace {

// What a row draws: a text (its box and, where they spill out of it, its lines) or one of its controls.
struct Drawn {
    QString what;
    QRectF scene;
};

bool isControl(const QQuickItem* it) {
    const auto name = it->objectName();
    return name.startsWith("review_") || name.startsWith("edit_") || name == "stepProgress" || name == "rowNoTV" ||
           name == "rowCensored";
}

void collectDrawn(QQuickItem* it, std::vector<Drawn>& out) {
    if (!it || !it->isVisible() || it->opacity() <= 0)
        return;
    if (it->inherits("QQuickText") && !it->property("text").toString().isEmpty()) {
        const QRectF lines(it->property("leftPadding").toReal(), it->property("topPadding").toReal(),
                           it->property("contentWidth").toReal(), it->property("contentHeight").toReal());
        out.push_back({'"' + it->property("text").toString() + '"',
                       it->mapRectToScene(QRectF(0, 0, it->width(), it->height()).united(lines))});
        return;
    }
    if (isControl(it)) {
        out.push_back({it->objectName(), itemSearch::sceneRect(it)});
        return;
    }
    for (auto* child : it->childItems())
        collectDrawn(child, out);
}

std::string describe(const Drawn& t) {
    std::ostringstream s;
    s << t.what.toStdString() << " at (" << t.scene.x() << ", " << t.scene.y() << ") " << t.scene.width()
      << " x " << t.scene.height();
    return s.str();
}

bool overlap(const QRectF& a, const QRectF& b) {
    const auto common = a.intersected(b);
    return common.width() > 0.5 && common.height() > 0.5;
}

bool inside(const QRectF& inner, const QRectF& outer) {
    return inner.left() >= outer.left() - 0.5 && inner.top() >= outer.top() - 0.5 &&
           inner.right() <= outer.right() + 0.5 && inner.bottom() <= outer.bottom() + 0.5;
}

class ProjectRowWindowTest : public ShellEnv, public LiveShell, public ::testing::Test {
protected:
    ~ProjectRowWindowTest() override { closeShell(); }

    std::shared_ptr<KnownFilmers> filmers = std::make_shared<KnownFilmers>();
    Dependencies::Override<BookingsProviderKey> filmersOverride{filmers};

    QQuickWindow* view() const { return LiveShell::window; }
    void settle() { EXPECT_TRUE(settleWindow(view())); }
    ProjectRef shownProject(const std::string& name) const {
        for (const auto& p : shell->projectListVM()->projects())
            if (p->name() == name)
                return p;
        return nullptr;
    }
    int rowOf(const ProjectRef& p) const { return shell->projectRows()->rowOf(p->id()); }
    QQuickItem* rowItem(int row) const { return itemNamed(view()->contentItem(), QStringLiteral("projectRow_%1").arg(row)); }
    // Some text of the row, as shown, holds `part` (or, with `shown` false, none does).
    bool rowShows(const ProjectRef& p, const QString& part, bool shown = true) const {
        std::vector<Drawn> drawn;
        collectDrawn(rowItem(rowOf(p)), drawn);
        const bool found = std::any_of(drawn.begin(), drawn.end(), [&](const Drawn& t) { return t.what.contains(part); });
        return found == shown;
    }
    // The window at that width, then the handle between the sidebar and the detail column dragged as a hand
    // does until the sidebar is that wide.
    void resizeTo(int windowWidth, double width) {
        view()->resize(windowWidth, view()->height());
        EXPECT_TRUE(spinUntil([&] { return view()->width() == windowWidth; }));
        settle();
        auto* sidebar = itemNamed(view()->contentItem(), QStringLiteral("missionControlView"));
        ASSERT_TRUE(sidebar);
        const QRectF side = itemSearch::sceneRect(sidebar);
        const QPoint start(int(side.right()) + 1, int(side.center().y()));
        const QPoint end(int(side.left() + width) + 1, start.y());
        QTest::mousePress(view(), Qt::LeftButton, {}, start);
        for (int i = 1; i <= 12; ++i)
            QTest::mouseMove(view(), start + (end - start) * i / 12);
        QTest::mouseRelease(view(), Qt::LeftButton, {}, end);
        EXPECT_TRUE(spinUntil([&] { return std::abs(sidebar->width() - width) < 3; }))
            << "the sidebar is " << sidebar->width() << " wide";
        settle();
    }
    // The window that wide and the rows laid out at the sidebar's width: each as wide as the list lets it be.
    bool rowsSpanTheSidebar(int windowWidth, double width) const {
        auto* sidebar = itemNamed(view()->contentItem(), QStringLiteral("missionControlView"));
        if (view()->width() != windowWidth || !sidebar || std::abs(sidebar->width() - width) >= 3)
            return false;
        const QRectF side = itemSearch::sceneRect(sidebar);
        int shown = 0;
        for (int i = 0; i < shell->projectRows()->count(); ++i)
            if (auto* row = rowItem(i); row && row->isVisible()) {
                const QRectF r = itemSearch::sceneRect(row);
                if (r.left() < side.left() - 0.5 || r.right() > side.right() + 0.5 || r.width() < side.width() - 40)
                    return false;
                ++shown;
            }
        return shown > 0;
    }
    // Every row the list made: what it draws clear of one another and inside it, and the row clear of the next.
    void expectRowsDrawnApart(const std::string& state) {
        std::vector<QQuickItem*> rows;
        for (int i = 0; i < shell->projectRows()->count(); ++i)
            if (auto* row = rowItem(i); row && row->isVisible())
                rows.push_back(row);
        ASSERT_GE(rows.size(), 2u) << state;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const QRectF box = itemSearch::sceneRect(rows[r]);
            const auto name = rows[r]->objectName().toStdString();
            std::vector<Drawn> drawn;
            collectDrawn(rows[r], drawn);
            ASSERT_GE(drawn.size(), 4u) << state << ": the name, the import time, a status line and Review at least";
            for (std::size_t i = 0; i < drawn.size(); ++i) {
                EXPECT_TRUE(inside(drawn[i].scene, box)) << state << ": " << describe(drawn[i]) << " outside " << name;
                for (std::size_t j = i + 1; j < drawn.size(); ++j)
                    EXPECT_FALSE(overlap(drawn[i].scene, drawn[j].scene))
                        << state << ": " << describe(drawn[i]) << " over " << describe(drawn[j]) << " in " << name;
            }
            if (r + 1 < rows.size()) {
                EXPECT_LE(box.bottom(), itemSearch::sceneRect(rows[r + 1]).top() + 0.5)
                    << state << ": " << name << " reaches over the next row";
            }
        }
    }
};

TEST_F(ProjectRowWindowTest, ARowsTextsStayApartWhileWhatItShowsChanges) {
    // Two jumps, the first with both filmers named by id before the filmers' list is known.
    auto made = make("Ada Lovelace", {{CameraType::handcam}, {CameraType::videographer}});
    made->setFilmerVideographerId(1);
    made->setFilmerSelfieId(2);
    made->save();
    make("Grace Hopper", {{CameraType::handcam}})->save();
    open();
    ASSERT_TRUE(spinUntil([&] { return shownProject("Ada Lovelace") && shownProject("Grace Hopper"); }));
    const auto ada = shownProject("Ada Lovelace");
    ASSERT_TRUE(ada->renderTypes() && ada->renderTypes()->size() >= 3) << "a line of movies long enough to wrap";
    auto& steps = processorOf(ada).steps;
    const auto setSteps = [&](std::vector<StepStatus> statuses) {
        for (std::size_t i = 0; i < steps.size(); ++i)
            steps[i]->setStatus(i < statuses.size() ? statuses[i] : StepStatus::done(), std::nullopt);
        emit ada->listStateChanged();
    };
    const auto setWithoutMusic = [&](bool all) {
        auto info = RenderedInfo::make(ada->id(), ada->videoSources());
        if (all)
            info.rendersWithoutMusic = *ada->renderTypes();
        ada->setRenderedInfo(info);
    };
    const auto done = StepStatus::done();

    struct State {
        std::string name;
        std::function<void()> change;
        // Holds once the row shows the change.
        std::function<bool()> shown;
    };
    const std::vector<State> states{
        {"as read at start", [] {}, [&] { return rowShows(ada, "Ada Lovelace") && rowShows(ada, "Vera", false); }},
        {"the filmers arrive",
         [&] {
             filmers->known = {{1, "Vera Lindqvist"}, {2, "Sam Okafor"}};
             postNotification(BookingsNotif::filmersChanged);
         },
         [&] { return rowShows(ada, "Vera Lindqvist, Sam Okafor"); }},
        {"the render queued", [&] { setSteps({done, done, done, StepStatus::queued(), StepStatus::waitingForUpload()}); },
         [&] { return rowShows(ada, " - Queued"); }},
        {"made without music", [&] { setWithoutMusic(true); }, [&] { return rowShows(ada, "Made without music: "); }},
        {"a narrow window", [&] { resizeTo(view()->minimumWidth(), 200); },
         [&] { return rowsSpanTheSidebar(view()->minimumWidth(), 200); }},
        // Approved on a full disk: the longest line of the save problem.
        {"an approval the disk did not take",
         [&] {
             FileSizeLimit full(64);
             ada->setApproved(true);
             clock->advance(std::chrono::milliseconds(0));
         },
         [&] { return rowShows(ada, "The approval waits until it is saved"); }},
        {"every step listed",
         [&] {
             setSteps({done, done, done, StepStatus::running(), StepStatus::waitingForUpload()});
             shell->projectRows()->toggleExpanded(rowOf(ada));
         },
         [&] { return rowShows(ada, "Upload"); }},
        {"a wide window", [&] { resizeTo(1800, 600); }, [&] { return rowsSpanTheSidebar(1800, 600); }},
        {"the upload blocked",
         [&] {
             shell->projectRows()->toggleExpanded(rowOf(ada));
             setSteps({done, done, done, done, StepStatus::blocked()});
         },
         [&] { return rowShows(ada, " - Blocked") && rowShows(ada, "Render", false); }},
        {"the music made again", [&] { setWithoutMusic(false); }, [&] { return rowShows(ada, "Made without music", false); }},
        {"saved on the retry", [&] { clock->advance(Project::saveRetryFirst); }, [&] { return rowShows(ada, "Not saved", false); }},
        {"a list without the filmers",
         [&] {
             filmers->known.clear();
             postNotification(BookingsNotif::filmersChanged);
         },
         [&] { return rowShows(ada, "Vera", false); }},
        {"the window as it opens", [&] { resizeTo(1400, 280); }, [&] { return rowsSpanTheSidebar(1400, 280); }},
    };
    for (const auto& state : states) {
        state.change();
        EXPECT_TRUE(spinUntil(state.shown)) << state.name << ": the row never showed it";
        settle();
        expectRowsDrawnApart(state.name);
    }
}

} // namespace
} // namespace vlm::test
