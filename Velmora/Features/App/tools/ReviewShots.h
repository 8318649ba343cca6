// The Review column's screenshots: Review and Edit opened from a row of the list on a jump with clips and movies;
// a two-camera jump with its renders done (the rendered tab with the key-point overview, the filmer picker open,
// the thumbnail previews sheet), the same jump in the preview
// (its composed edit at 5 s) and analysing states, the problem list, every approval alert and both questions.
// The jumps get the real pipeline's steps (which do not run in a preview) so that the tabs follow their
// statuses. Part of velmora-screenshots; needs the fixture writer.
#pragma once

#include "Velmora/Features/App/ItemSearch.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/tools/InfoShots.h"
#include "Velmora/Features/Review/ComposedPreviewPlayer.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"
#include "Velmora/Models/Photos/tests/StepPhotos.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Velmora/Models/Project/ProjectServices.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace reviewShots {

// What previews do, with the pipeline's steps in place of the idle processor.
class StagedServices final : public vlm::ProjectServices {
public:
    std::unique_ptr<vlm::ProjectProcessor> makeProcessor() override { return vlm::ProjectPipeline::makeProcessor(); }
    std::vector<vlm::ProjectError> problems(const vlm::Project& project) override { return m_idle.problems(project); }
    QCoro::Task<void> validateTracks(std::shared_ptr<vlm::Project> p) override { return m_idle.validateTracks(p); }
    QCoro::Task<void> fetchOrCreateJump(std::shared_ptr<vlm::Project>, QUuid, std::string) override { co_return; }
    QCoro::Task<void> destroyJump(QUuid, std::optional<std::string>) override { co_return; }
    QCoro::Task<void> updateJump(QUuid, bool, std::optional<std::string>) override { co_return; }
    void captureTraining(std::shared_ptr<vlm::Project>) override {}

private:
    vlm::UnwiredProjectServices m_idle;
};

inline void setSteps(const vlm::ProjectRef& p, vlm::StepStatus analyse, vlm::StepStatus renders) {
    for (const auto& step : vlm::ProjectPipeline::of(*p)->processSteps()) {
        const auto type = step->type();
        step->setStatus(type == vlm::ProcessStepType::render ? renders
                        : type == vlm::ProcessStepType::analyse ? analyse
                        : type == vlm::ProcessStepType::upload ? vlm::StepStatus::waitingForUpload()
                                                               : vlm::StepStatus::done(),
                        std::nullopt);
    }
}

// A 12 s 640x360 clip of the type as the analysis leaves it: a freefall with its exit at 3 s and opening at
// 8 s, any other with a landing at 9 s.
inline vlm::ClipRef analysedClip(const vlm::ImportFileRef& file, vlm::ClipType type) {
    using namespace vlm;
    auto clip = Clip::make(file, MediaTime::seconds(12), CGSize{640, 360});
    clip->setType(type);
    InterestPointList points;
    if (type == ClipType::freefall) {
        points.push_back(
            std::make_shared<InterestPoint>(InterestType::exit, 3.0, std::nullopt, std::nullopt, std::nullopt, false));
        points.push_back(std::make_shared<InterestPoint>(InterestType::opening, 8.0, std::nullopt, std::nullopt,
                                                         std::nullopt, false));
    } else {
        points.push_back(std::make_shared<InterestPoint>(InterestType::landing, 9.0, std::nullopt, std::nullopt,
                                                         std::nullopt, false));
    }
    clip->setInterestPoints(points);
    return clip;
}

// A jump of the given cameras with a freefall and a landing clip each, key moments placed, renders written.
inline vlm::ProjectRef stagedJump(const std::string& name,
                                  std::vector<vlm::CameraType> cameras, std::optional<vlm::Product> product) {
    using namespace vlm;
    vlm::test::MediaFixtureSpec spec;
    spec.width = 640;
    spec.height = 360;
    spec.durationSeconds = 12;
    spec.audio = vlm::test::FixtureAudio{};
    VideoSources::SourceList sources;
    int n = 0;
    for (auto camera : cameras) {
        ClipList clips;
        for (auto type : {ClipType::freefall, ClipType::landing}) {
            auto file = ImportFile::make("2026_1217_1030#" + name, "GX0100" + std::to_string(++n) + ".MP4");
            std::filesystem::create_directories(file->path().parent_path());
            vlm::test::writeMediaFixture(file->path(), spec);
            clips.push_back(analysedClip(file, type));
        }
        sources.push_back(VideoMediaSource::make(camera, clips));
    }
    Booking booking;
    booking.id = 4242;
    booking.name = name;
    booking.link = "staged-" + name;
    booking.email = "customer@example.com";
    booking.product = std::move(product);
    auto p = Project::make(VideoSources::make(sources), StillsSourceManager::make(nullptr), name, booking);
    p->setRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
    spec.width = 1280;
    spec.height = 720;
    spec.durationSeconds = 6;
    std::filesystem::create_directories(*p->rendersFolder());
    for (const auto& type : p->renderTypes().value_or(std::vector<RenderType>{}))
        vlm::test::writeMediaFixture(*p->rendersFolder() / (type.id() + ".mp4"), spec);
    p->setProjectErrors({});
    return p;
}

// Some of the item's area as drawn is not black: a player that shows its picture.
inline bool showsPicture(QQuickWindow& window, const QQuickItem* item) {
    if (!item)
        return false;
    const QImage image = window.grabWindow();
    const QRect area = vlm::itemSearch::sceneRect(item).toRect() & image.rect();
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4)
        for (int x = area.left(); x <= area.right(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            lit += std::max({c.red(), c.green(), c.blue()}) > 40;
        }
    return lit * 16 > area.width() * area.height() / 20; // a twentieth of the area
}

// Waits until `done` holds, `ms` at most; whether it did.
inline bool waitFor(const std::function<bool()>& done, const std::function<void(int)>& settle, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        settle(50);
    return done();
}

// The product of the jumps the Review and Edit scenes show: a handcam's selfie and a videographer's video.
inline vlm::Product comboVideo() {
    vlm::Product combo;
    combo.name = "Combo video";
    combo.selfie = combo.videographer = true;
    return combo;
}

// The list's Review and Edit as a user opens them from a row: a jump of two cameras with its clips and its
// movies made, added to the list, in Review with its first movie loaded in its player under the key-point
// overview (07), then in Edit with its clips (08). The list is as it was afterwards.
inline void reviewAndEditOfARow(vlm::VelmoraApp& shell, QQuickWindow* window,
                                const std::function<void(const QString&)>& shot, const std::function<void(int)>& settle,
                                const std::function<void(const std::string&)>& failed) {
    using namespace vlm;
    Dependencies::Override<ProjectServicesKey> staged(std::make_shared<StagedServices>());
    const Product combo = comboVideo();
    auto jump = stagedJump("Katherine Johnson", {CameraType::videographer, CameraType::handcam}, combo);
    jump->pickFilmer(CameraType::videographer, 2);
    jump->pickFilmer(CameraType::handcam, 1);
    auto* list = shell.projectListVM();
    auto* rows = shell.projectRows();
    const auto before = list->projects();
    auto with = before;
    with.push_back(jump); // the newest: the list's first row
    list->setProjects(with);
    settle(300); // the jump gets its steps on a later turn
    if (!ProjectPipeline::of(*jump)) {
        failed("the jump of 07-review has no steps");
        list->setProjects(before);
        return;
    }
    setSteps(jump, StepStatus::done(), StepStatus::done());
    const auto find = [&](const char* name) { return vlm::itemSearch::inWindow(*window, QString::fromLatin1(name)); };
    auto* column = shell.reviewColumn();
    rows->review(rows->rowOf(jump->id()));
    if (!waitFor([&] { return !column->renderTabs().empty() && column->renderTabs().front()->renderedPlayer(); }, settle,
                 60000))
        failed("07-review has no rendered movie to play");
    if (!waitFor([&] { return showsPicture(*window, find("reviewPlayerArea")); }, settle, 60000))
        failed("07-review's player shows no picture");
    settle(600);
    shot("07-review");
    rows->edit(rows->rowOf(jump->id()));
    if (!waitFor([&] { return find("clipRow0_0") && find("editorTrimmer"); }, settle, 60000))
        failed("08-edit shows no clips");
    settle(1200);
    shot("08-edit");
    shell.mainWindowVM()->showInfo();
    list->setProjects(before);
    settle(300);
}

inline void run(vlm::VelmoraApp& shell, QQuickWindow* window,
                const std::function<void(const QString&)>& shot, const std::function<void(int)>& settle,
                const std::function<void(const std::string&)>& failed) {
    using namespace vlm;
    Dependencies::Override<ProjectServicesKey> staged(std::make_shared<StagedServices>());
    const Product combo = comboVideo();
    auto jump = stagedJump("Margaret Hamilton", {CameraType::videographer, CameraType::handcam}, combo);
    auto single = stagedJump("Hedy Lamarr", {CameraType::handcam}, combo);
    auto* nav = shell.mainWindowVM();
    auto* column = shell.reviewColumn();
    settle(300); // the projects finish their set-up (and get their steps) on a later turn
    std::function<QQuickItem*(QQuickItem*, const QString&)> walk = [&](QQuickItem* it, const QString& name) -> QQuickItem* {
        if (!it || !it->isVisible())
            return nullptr;
        if (it->objectName() == name)
            return it;
        for (auto* child : it->childItems())
            if (auto* found = walk(child, name))
                return found;
        return nullptr;
    };
    const auto find = [&](const char* name) { return walk(window->contentItem(), QString::fromLatin1(name)); };

    setSteps(jump, StepStatus::done(), StepStatus::done());
    nav->setDisplay(MainColumnNav::reviewOf(jump));
    settle(300);
    if (column->renderTabs().empty() || column->renderTabs().front()->stateName() != "rendered") {
        failed("the review shows no rendered tab (" + std::to_string(column->renderTabs().size()) + " tabs)");
        return;
    }
    for (int i = 0; i < 100 && !column->renderTabs().front()->renderedPlayer(); ++i)
        settle(50);
    settle(600);
    // The key-point stills are decoded on the image pool, two at a time: on a busy machine some are still on
    // their way 600 ms after the player, and would be taken as empty frames.
    std::function<int(QQuickItem*)> stillsLoading = [&](QQuickItem* it) {
        int n = 0;
        if (it->property("source").toUrl().toString().startsWith("image://keypoints/") &&
            it->property("status").toInt() == 2 /* Image.Loading */)
            ++n;
        for (auto* child : it->childItems())
            n += stillsLoading(child);
        return n;
    };
    const int loadingAtFirst = stillsLoading(window->contentItem());
    for (int i = 0; i < 600 && stillsLoading(window->contentItem()) > 0; ++i)
        settle(50);
    std::fprintf(stderr, "key-point stills: %d still loading 600 ms after the player, %d after the wait\n", loadingAtFirst,
                 stillsLoading(window->contentItem()));
    shot("40-review-rendered-key-points");
    // Every render tab of a combo jump in the smallest window and in a large one.
    vlm::screenshots::sizeShots(*window, "40b-review", shot, settle);
    if (auto* picker = find("filmerPicker_0")) {
        if (auto* popup = picker->property("popup").value<QObject*>()) {
            QMetaObject::invokeMethod(popup, "open");
            shot("41-review-filmer-picker");
            QMetaObject::invokeMethod(popup, "close");
        }
    } else {
        failed("no filmer picker");
    }
    // Two photos for the jump's renders to share out: the sheet shows those two renders' pictures and "none yet"
    // for the others.
    Dependencies::Override<StillsPhotoProcessingKey> photos(std::make_shared<PhotoProcessing>());
    const auto photoFolder = jump->projectPath() / "photos";
    if (!vlm::test::writeStepPhotos(photoFolder, 2))
        failed("could not write the thumbnail previews' photos");
    jump->stillsSources()->setExtractedPhotoDirectory(photoFolder);
    column->openThumbnailPreviews();
    for (int i = 0; i < 100 && column->thumbnailPreviews() && column->thumbnailPreviews()->loading(); ++i)
        settle(50);
    shot("42-review-thumbnail-previews");
    column->closeThumbnailPreviews();

    // The alerts, each from the state that raises it.
    auto* vm = column->vm();
    const auto alert = [&](const QString& name) {
        vm->approve();
        shot(name);
        vm->approvalError()->dismiss();
        vm->setShowReUploadAlert(false);
    };
    const auto booking = jump->booking();
    jump->setBooking(std::nullopt);
    alert("43-alert-no-booking");
    jump->setBooking(booking);
    alert("44-alert-filmers");
    jump->pickFilmer(CameraType::videographer, 2);
    jump->pickFilmer(CameraType::handcam, 1);
    auto noProduct = *booking;
    noProduct.product.reset();
    jump->setBooking(noProduct);
    alert("45-alert-combo-not-bought");
    jump->setBooking(booking);
    // The problem list at the top of the column, then the serious-errors question over it. The booking's own
    // re-validation runs first, so that it does not replace the problems set here.
    settle(200);
    jump->setProjectErrors({ProjectError::plain(ProjectError::Case::outOfOrder),
                            ProjectError::missingClipType(ClipType::landing),
                            ProjectError::plain(ProjectError::Case::notFullFrame)});
    shot("45b-review-problem-list");
    if (jump->listState() != ProjectListState::hasErrors) {
        failed("the problem list's errors were replaced");
        return;
    }
    alert("46-alert-serious-errors");
    jump->setProjectErrors({ProjectError::plain(ProjectError::Case::shortFreefall)});
    alert("47-alert-minor-errors");
    jump->setProjectErrors({});
    ProjectPipeline::of(*jump)->processSteps()[1]->setStatus(StepStatus::failed(), std::nullopt);
    alert("48-alert-processing-error");
    setSteps(jump, StepStatus::done(), StepStatus::done());
    jump->setUploadStartedAt(std::chrono::system_clock::now());
    alert("49-question-re-upload");
    jump->setUploadStartedAt(std::nullopt);
    jump->setApproved(true);
    settle(100);
    vm->unlock();
    shot("50-question-unlock");
    vm->setShowUnlockAlert(false);
    jump->setApproved(false);

    // The one-camera jump of a combination product.
    nav->setDisplay(MainColumnNav::reviewOf(single));
    single->pickFilmer(CameraType::handcam, 1);
    settle(200);
    column->vm()->approve();
    shot("51-alert-combo-one-camera");
    column->vm()->approvalError()->dismiss();

    // The states before the render: the preview, then the analysis.
    nav->setDisplay(MainColumnNav::reviewOf(jump));
    setSteps(jump, StepStatus::done(), StepStatus::running());
    settle(300);
    // The composed preview, moved into the freefall so the key-point overview has faded.
    const auto& previewTab = column->renderTabs().front();
    for (int i = 0; i < 400 && !previewTab->composedPlayer(); ++i)
        settle(50);
    if (auto* composed = previewTab->composedPlayer()) {
        previewTab->seekPlayer(5000);
        // Until the frame at 5 s is on screen, not only asked for: a loaded machine composes it late.
        QElapsedTimer waited;
        waited.start();
        const auto* preview = dynamic_cast<const ComposedPreviewPlayer*>(composed);
        while (waited.elapsed() < 120000 && !(composed->position() == 5000 && preview && preview->stats().seekAnswered))
            settle(50);
        settle(800);
    } else {
        failed("the previewing tab has no composed player");
    }
    shot("52-review-previewing");
    if (!showsPicture(*window, find("reviewPlayerArea")))
        failed("the previewing player shows no picture");
    setSteps(jump, StepStatus::running(), StepStatus::ready());
    settle(300);
    shot("53-review-analysing");

    // A render that failed for good says why on its tab; a movie made before, kept when it could not be made
    // again with music, plays with the reason under it.
    const auto failedType = column->renderTabs().front()->type();
    const auto title = failedType.headline("combo");
    setSteps(jump, StepStatus::done(), StepStatus::failed());
    jump->setProjectErrors({ProjectError::renderFailed(
        title + " could not be made: the disk holding the projects is full: 0 bytes free")});
    settle(300);
    shot("54-review-render-failed");
    if (!find("unavailableLabel"))
        failed("the failed render's tab says nothing");
    jump->recordRenderedWithoutMusic(failedType, true);
    setSteps(jump, StepStatus::done(), StepStatus::done());
    jump->setProjectErrors({ProjectError::renderFailed(
        title + " could not be made again: the disk holding the projects is full: 0 bytes free. The movie made "
                "before is kept")});
    for (int i = 0; i < 100 && !column->renderTabs().front()->renderedPlayer(); ++i)
        settle(50);
    settle(600);
    shot("55-review-kept-movie");
    if (!find("keptMovieFailure") || !find("withoutMusic"))
        failed("the kept movie's tab does not say what it is");
    nav->showInfo();
}

} // namespace reviewShots
