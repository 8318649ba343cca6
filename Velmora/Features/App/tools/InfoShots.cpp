#include "Velmora/Features/App/tools/InfoShots.h"

#include "Velmora/Features/App/ItemSearch.h"

#include "DZInfo/DZInfoManager.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/APIError.h"
#include "VLMAPI/tests/KnownFilmers.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Photos/PhotoFilename.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"
#ifdef VLM_SCREENSHOT_FIXTURES
#include "tests/support/WebService/WebService.h"
#endif

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QQuickItem>

namespace vlm::screenshots {

namespace {

void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Closes every open popup and menu (a menu left open by an earlier shot, the support group's popover).
void closePopups(QQuickWindow& window) {
    for (auto* object : window.findChildren<QObject*>())
        if (object->inherits("QQuickPopup") && object->property("visible").toBool())
            QMetaObject::invokeMethod(object, "close");
    wait(400);
}

// Photos of a jump as the photos step names them (or as a camera does, "IMG_0001.JPG"): a sky gradient with the
// photo's number.
std::filesystem::path writePhotos(const std::filesystem::path& folder, int count = 30, const QString& cameraName = {}) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        ProvidesPhotoFilename name;
        name.clipIndex = i / 6;
        name.clipType = i < 12 ? ClipType::freefall : ClipType::canopy;
        name.requestedSeconds = i;
        name.faceQuality = float(i % 7) / 7.0f;
        name.featured = i % 5 == 0;
        QImage image(640, 360, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 360);
        sky.setColorAt(0, QColor::fromHsv((i * 23) % 360, 120, 230));
        sky.setColorAt(1, QColor::fromHsv((i * 23 + 40) % 360, 160, 120));
        painter.fillRect(image.rect(), sky);
        painter.setPen(Qt::white);
        painter.setFont(QFont("DejaVu Sans", 48));
        painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i + 1));
        painter.end();
        const auto file = cameraName.isEmpty() ? name.photoFilename() + ".jpg"
                                                : cameraName.arg(i + 1, 4, 10, QLatin1Char('0')).toStdString();
        image.save(QString::fromStdString((folder / file).string()), "JPG");
    }
    return folder;
}

} // namespace

void infoColumn(VelmoraApp& shell, QQuickWindow& window, const std::function<void(const QString&)>& shot,
                const std::function<void(const std::string&)>& failed) {
    auto* nav = shell.mainWindowVM();
    auto* box = shell.projectsInfo();
    const auto shotIf = [&](bool shown, const QString& name, const std::string& otherwise) {
        if (shown)
            shot(name);
        else
            failed(otherwise);
    };
    const auto projects = shell.projectListVM()->projects();
    if (projects.size() < 4) {
        failed("the info column shots need four fixture projects");
        return;
    }
    nav->showInfo();
    closePopups(window);

    // One project selected, with the notices that need attention: paused uploads, a status warning, imports
    // waiting, and a support group to join.
    nav->setSelectedProjects(ProjectSelection({projects[0]}));
    Defaults::pauseUploads.write(true);
    if (shell.evictorVM())
        shell.evictorVM()->setStatus(StatusLevel::warning);
    Dependencies::get<DZInfoProviderKey>()->modifyInfo(
        [](DZInfo& i) { i.whatsappUsersGroupUrl = QUrl("https://chat.example.com/invite/velmora-support"); });
    emit shell.infoBoxes()->changed();
    shot("36-info-column");
    // The popover the "WhatsApp Group" button opens (the button may lie below the fold).
    QObject* popover = nullptr;
    for (auto* object : window.findChildren<QObject*>())
        if (object->objectName() == "supportPopup")
            popover = object;
    if (popover && QMetaObject::invokeMethod(popover, "open")) {
        wait(400);
        shot("37-info-support-group");
    } else {
        failed("no WhatsApp Group popover");
    }
    closePopups(window);
    Defaults::pauseUploads.write(false);
    if (shell.evictorVM())
        shell.evictorVM()->setStatus(StatusLevel::ok);

    // Delete: the typed word on its way; then the refusal for an approved project.
    box->requestDelete();
    if (auto* sheet = box->deleteSheet()) {
        sheet->setConfirmText("DELE");
        wait(600);
        shot("38-delete-sheet");
        sheet->cancel();
    } else {
        failed("the delete sheet did not open");
    }
    const bool wasApproved = projects[0]->approved();
    projects[0]->setApproved(true);
    box->requestDelete();
    if (auto* sheet = box->deleteSheet()) {
        shot("39-delete-disallowed");
        sheet->cancel();
    } else {
        failed("the refusal did not open");
    }
    projects[0]->setApproved(wasApproved);

    // Merge: the first two projects that may merge.
    bool merged = false;
    for (std::size_t a = 0; a < projects.size() && !merged; ++a)
        for (std::size_t b = a + 1; b < projects.size() && !merged; ++b) {
            nav->setSelectedProjects(ProjectSelection({projects[a], projects[b]}));
            if (!box->canMerge())
                continue;
            box->requestMerge();
            wait(600);
            shot("40-merge-sheet");
            box->mergeSheet()->cancel();
            merged = true;
        }
    if (!merged)
        failed("no two fixture projects may merge");

    // The booking sheet of a jump open for editing.
    nav->setSelectedProjects(ProjectSelection({projects[1]}));
    nav->setDisplay(MainColumnNav::edit(projects[1]));
    shell.selectBooking();
    shotIf(shell.bookingSheet()->sheet(), "41-booking-sheet", "the booking sheet did not open");
    shell.bookingSheet()->close();
    // The same sheet while the web service cannot be reached: it says why its list is empty.
    if (auto known = std::dynamic_pointer_cast<test::KnownFilmers>(Dependencies::get<BookingsProviderKey>())) {
        known->failure =
            APIError::requestFailed(TransportError{TransportError::Code::cannotConnect, "Connection refused"})
                .errorDescription();
        shell.selectBooking();
        shotIf(shell.bookingSheet()->sheet(), "41b-booking-sheet-unreachable", "the booking sheet did not open");
        shell.bookingSheet()->close();
        known->failure.reset();
    } else {
        failed("the screenshots' bookings are not the known filmers");
    }
    nav->showInfo();

    // The photo viewer on thirty photos, a few of them picked and one deleted; the photos read as the
    // application reads them.
    Dependencies::Override<StillsPhotoProcessingKey> photos(std::make_shared<PhotoProcessing>());
    auto& stills = projects[2]->stillsSources();
    if (stills) {
        stills->setExtractedPhotoDirectory(writePhotos(projects[2]->projectPath() / "photos"));
        nav->setSelectedProjects(ProjectSelection({projects[2]}));
        box->showPhotos();
        wait(1500);
        if (auto* viewer = box->photoViewer()) {
            viewer->clicked(1, PhotoViewerVM::none);
            viewer->clicked(3, PhotoViewerVM::shift);
            viewer->trashClicked(6, PhotoViewerVM::none);
            wait(800);
            shot("42-photo-viewer");
            // A photo's menu, with the item that shows its file in the file manager, opened where staff
            // right-click: the menu comes up at the pointer, so the pointer is put over the photo first.
            if (auto* photo = itemSearch::inWindow(window, "photo_2")) {
                const QPointF middle = photo->mapToScene(QPointF(photo->width() / 2, photo->height() / 2));
                QCursor::setPos(window.mapToGlobal(middle.toPoint()));
                QMetaObject::invokeMethod(photo, "openMenu");
                wait(500);
                const auto* menu = photo->findChild<QObject*>("photoMenu_2");
                const auto* content = menu ? menu->property("contentItem").value<QQuickItem*>() : nullptr;
                const QRectF cell = itemSearch::sceneRect(photo);
                if (!content || !cell.contains(content->mapToScene(QPointF(0, 0))))
                    failed("the photo menu does not open at the photo");
                shot("42b-photo-menu");
                QMetaObject::invokeMethod(photo, "closeMenu");
                wait(300);
            } else {
                failed("the photo viewer has no photo menu");
            }
            viewer->setShowFeatured(true);
            wait(800);
            shot("43-photo-viewer-featured");
        } else {
            failed("the photo viewer did not open");
        }
        box->closePhotos();

        // The same photos in the Review column's photos tab, and the project's processing sheet over them.
        nav->setDisplay(MainColumnNav::reviewOf(projects[2]));
        wait(600);
        for (auto* object : window.findChildren<QObject*>())
            if (object->objectName() == "reviewTabs")
                object->setProperty("currentIndex", object->property("count").toInt() - 1);
        wait(1500);
        shot("43b-review-photos-tab");
        // The same tab in the smallest window and in a large one.
        sizeShots(window, "43f-review-photos", shot, wait);
        // Preview of a deleted photo says so.
        if (auto* viewer = shell.reviewPhotos()->photoViewer())
            viewer->clicked(6, PhotoViewerVM::none);
        shell.reviewPhotos()->openPreview();
        wait(1200);
        shotIf(shell.reviewPhotos()->previewDeleted(), "43h-review-deleted-photo-preview",
               "the preview of a deleted photo does not say so");
        shell.reviewPhotos()->closePreview();
        // Preview of the photo clicked last.
        if (auto* viewer = shell.reviewPhotos()->photoViewer())
            viewer->clicked(4, PhotoViewerVM::none);
        shell.reviewPhotos()->openPreview();
        wait(1200);
        shotIf(!shell.reviewPhotos()->preview().isEmpty(), "43d-review-photo-preview", "the photo preview did not open");
        shell.reviewPhotos()->closePreview();
        // Add's picker of the image imports, for photos added by hand (given to the jump for this shot).
        const bool hadManual = stills->source() != nullptr;
        const auto pictures = ImportFile::make("2026_1217_1100#Stills", "IMG_0001.JPG");
        writePhotos(pictures->path().parent_path(), 4, "IMG_%1.JPG");
        if (!hadManual)
            stills->setSource(StillsMediaSource::make({pictures}));
        wait(300);
        shell.reviewPhotos()->openAddPhotos();
        wait(1200);
        shotIf(shell.reviewPhotos()->addPicker(), "43e-review-add-photos", "the picker of Add did not open");
        shell.reviewPhotos()->closeAddPhotos();
        if (!hadManual)
            stills->setSource(nullptr);
        wait(300);
        shell.reviewPhotos()->openProcessing();
        wait(1200);
        shotIf(shell.reviewPhotos()->processingSheet(), "43c-processing-override-sheet",
               "the processing sheet did not open");
        shell.reviewPhotos()->closeProcessing();
        nav->showInfo();
        wait(300);
    } else {
        failed("the fixture project has no stills manager");
    }
    nav->setSelectedProjects({});
    wait(300);

    // The update feed offered a newer version (the box stays for the rest of the run, so it comes last).
#ifdef VLM_SCREENSHOT_FIXTURES
    // File > Check for Updates... on a feed served here: the answer in the update box, above the imports
    // waiting to be split, in this size and the smallest and a large one; then the box naming the version.
    {
        test::WebService feed;
        feed.start();
        feed.script("GET", "/feed.json",
                    {test::WebReply::json(200, {{"version", "9.1.0"}, {"url", "https://velmora.example/download"}})});
        Defaults::updateFeedUrl.write(feed.baseUrl() + "/feed.json");
        if (shell.checkForUpdates())
            shell.checkForUpdates()->checkForUpdates();
        auto* answer = shell.updateInfo()->answer();
        for (int i = 0; i < 100 && !answer->shown(); ++i)
            wait(50);
        wait(400);
        if (answer->title() == "Update Available") {
            shot("43i-check-for-updates-answer");
            sizeShots(window, "43i-check-for-updates-answer", shot, wait);
        } else {
            failed("Check for Updates... gave no answer");
        }
        answer->dismiss();
        Defaults::updateFeedUrl.reset();
    }
#else
    shell.updateInfo()->updaterDidFindValidUpdate(shell.updater());
#endif
    wait(600);
    shotIf(shell.updateInfo()->updateAvailable(), "43f-info-update-available", "the update box did not show");
}

} // namespace vlm::screenshots
