/*
 * Makes the C++ classes known to QML under one module name and loads the main window. open() is
 * the whole path: the application starts its first half, the types are registered, then the engine
 * gets its image providers and loads the QML. Registration is global to the process and happens
 * once, while the application object behind App can differ per engine; it travels through a
 * file-level pointer that registerTypes() sets and the singleton callback reads. So
 * registerTypes() has to run with the right object before the engine that should see it loads.
 */
#include "Velmora/Features/App/ShellWindows.h"

#include "Velmora/Features/App/EditThumbStrip.h"
#include "Velmora/Features/App/KeyPointImageProvider.h"
#include "Velmora/Features/App/PhotoImageProvider.h"
#include "Velmora/Features/App/PictureItem.h"
#include "Velmora/Features/App/ThumbStrip.h"
#include "Velmora/Features/App/VideoFrameView.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/Editor/ActiveClipEditor.h"
#include "Velmora/Features/Editor/ClipEditorVM.h"
#include "Velmora/Features/Editor/ProjectEditorVM.h"
#include "Velmora/Features/PhotoViewer/PhotoThumbnails.h"
#include "Velmora/Features/Review/KeyPointImages.h"

#include <QPointer>
#include <QQmlEngine>

#include <utility>
#include <QQuickStyle>

namespace vlm::shellWindows {

// Qt Quick Controls settles its style when its QML module is first loaded, so a later call has no
// effect.
void chooseStyle() { QQuickStyle::setStyle(QStringLiteral("Fusion")); }

namespace {
// The application object the next engine's "App" singleton is (one per engine; tests and the bench make several).
QPointer<VelmoraApp> g_current;
} // namespace

void registerTypes(VelmoraApp* app) {
    // Set ahead of the early return below, so a second application still replaces the first
    // although the types are not registered again.
    g_current = app;
    static bool registered = false;
    // exchange() sets the flag and gives back its old value: false on the first call, which goes
    // on, and true on later ones, which return.
    if (std::exchange(registered, true))
        return;
    // The name and the version 1.0 registered with it have to match the import in the QML files.
    const char* uri = "Velmora.Shell";
    // An uncreatable type can be named in QML, for typed properties and enums, but an attempt to
    // create one there fails with the given text. The objects come from C++ instead, for example
    // through a property.
    qmlRegisterUncreatableType<MainWindowVM>(uri, 1, 0, "MainWindowVM", "made by the application");
    qmlRegisterUncreatableType<ProjectListVM>(uri, 1, 0, "ProjectListVM", "made by the application");
    qmlRegisterUncreatableType<ProjectListModel>(uri, 1, 0, "ProjectListModel", "made by the application");
    qmlRegisterUncreatableType<LoginGate>(uri, 1, 0, "LoginGate", "made by the application");
    qmlRegisterUncreatableType<ImportListVM>(uri, 1, 0, "ImportListVM", "made by the application");
    qmlRegisterUncreatableType<ImportRowsModel>(uri, 1, 0, "ImportRowsModel", "made by the application");
    qmlRegisterUncreatableType<DrivesVM>(uri, 1, 0, "DrivesVM", "made by the application");
    qmlRegisterUncreatableType<SoundLevelsVM>(uri, 1, 0, "SoundLevelsVM", "made by the application");
    qmlRegisterUncreatableType<AccelerometerLevelsVM>(uri, 1, 0, "AccelerometerLevelsVM", "made by the application");
    qmlRegisterUncreatableType<ClipAnalysisDebugVM>(uri, 1, 0, "ClipAnalysisDebugVM", "made by the application");
    qmlRegisterUncreatableType<MediaIntegrityVM>(uri, 1, 0, "MediaIntegrityVM", "made by the application");
    // ImportSheets hands out the five types after it through its properties and videoPreview(), so
    // QML needs them registered along with it.
    qmlRegisterUncreatableType<ImportSheets>(uri, 1, 0, "ImportSheets", "made by the application");
    qmlRegisterUncreatableType<ImportSplitterRows>(uri, 1, 0, "ImportSplitterRows", "made by the application");
    qmlRegisterUncreatableType<ImportPickerSheet>(uri, 1, 0, "ImportPickerSheet", "made by the application");
    qmlRegisterUncreatableType<CameraStatusModel>(uri, 1, 0, "CameraStatusModel", "made by the application");
    qmlRegisterUncreatableType<DriveStatusModel>(uri, 1, 0, "DriveStatusModel", "made by the application");
    qmlRegisterUncreatableType<ImportVideoPreviewVM>(uri, 1, 0, "ImportVideoPreviewVM", "made by the application");
    // These three are items that QML creates itself, so qmlRegisterType needs them
    // default-constructible.
    qmlRegisterType<ThumbStrip>(uri, 1, 0, "ThumbStrip");
    qmlRegisterType<EditThumbStrip>(uri, 1, 0, "EditThumbStrip");
    qmlRegisterType<PickerFrameView>(uri, 1, 0, "PickerFrameView");
    qmlRegisterUncreatableType<InterestPickerVM>(uri, 1, 0, "InterestPickerVM", "made by the application");
    qmlRegisterUncreatableType<ProjectEditorVM>(uri, 1, 0, "ProjectEditorVM", "made by the application");
    qmlRegisterUncreatableType<ClipEditorVM>(uri, 1, 0, "ClipEditorVM", "made by the application");
    qmlRegisterUncreatableType<TrimmerVM>(uri, 1, 0, "TrimmerVM", "made by the application");
    qmlRegisterUncreatableType<PlayerVM>(uri, 1, 0, "PlayerVM", "made by the application");
    qmlRegisterUncreatableType<SignalEditPlayer>(uri, 1, 0, "SignalEditPlayer", "made by the application");
    // One shared object serves every engine. An engine deletes the singleton it is given unless
    // the object is marked as owned by C++, so without the mark the first engine to close would
    // take the editor away from the others.
    qmlRegisterSingletonType<ActiveClipEditor>(uri, 1, 0, "ActiveClipEditor", [](QQmlEngine*, QJSEngine*) -> QObject* {
        QJSEngine::setObjectOwnership(&ActiveClipEditor::shared(), QJSEngine::CppOwnership);
        return &ActiveClipEditor::shared();
    });
    qmlRegisterType<VideoFrameView>(uri, 1, 0, "VideoFrameView");
    qmlRegisterType<PictureItem>(uri, 1, 0, "PictureItem");
    qmlRegisterUncreatableType<ProjectsInfoVM>(uri, 1, 0, "ProjectsInfoVM", "made by the application");
    qmlRegisterUncreatableType<DeleteProjectsVM>(uri, 1, 0, "DeleteProjectsVM", "made by the application");
    qmlRegisterUncreatableType<MergeProjectsVM>(uri, 1, 0, "MergeProjectsVM", "made by the application");
    qmlRegisterUncreatableType<ProjectPreviewVM>(uri, 1, 0, "ProjectPreviewVM", "made by the application");
    qmlRegisterUncreatableType<BookingSheetHost>(uri, 1, 0, "BookingSheetHost", "made by the application");
    qmlRegisterUncreatableType<ReviewPhotosHost>(uri, 1, 0, "ReviewPhotosHost", "made by the application");
    qmlRegisterUncreatableType<OverrideImageProcessSheet>(uri, 1, 0, "OverrideImageProcessSheet", "made by the application");
    qmlRegisterUncreatableType<BookingSheetVM>(uri, 1, 0, "BookingSheetVM", "made by the application");
    qmlRegisterUncreatableType<PhotoViewerVM>(uri, 1, 0, "PhotoViewerVM", "made by the application");
    qmlRegisterUncreatableType<InfoBoxesVM>(uri, 1, 0, "InfoBoxesVM", "made by the application");
    qmlRegisterUncreatableType<CheckForUpdatesViewModel>(uri, 1, 0, "CheckForUpdatesViewModel", "made by the application");
    qmlRegisterUncreatableType<AlertSlot>(uri, 1, 0, "AlertSlot", "made by the application");
    qmlRegisterUncreatableType<ReviewColumnVM>(uri, 1, 0, "ReviewColumnVM", "made by the application");
    qmlRegisterUncreatableType<ProjectReviewVM>(uri, 1, 0, "ProjectReviewVM", "made by the application");
    qmlRegisterUncreatableType<RenderViewerVM>(uri, 1, 0, "RenderViewerVM", "made by the application");
    qmlRegisterUncreatableType<FilmerPickerVM>(uri, 1, 0, "FilmerPickerVM", "made by the application");
    qmlRegisterUncreatableType<ReviewPlayer>(uri, 1, 0, "ReviewPlayer", "made by the application");
    qmlRegisterUncreatableType<DefaultsBinding>(uri, 1, 0, "DefaultsBinding", "made by the application");
    qmlRegisterUncreatableType<FavouriteSheet>(uri, 1, 0, "FavouriteSheet", "made by the application");
    qmlRegisterUncreatableType<FavouriteCommentVM>(uri, 1, 0, "FavouriteCommentVM", "made by the application");
    qmlRegisterUncreatableType<SettingsWindowVM>(uri, 1, 0, "SettingsWindowVM", "made by the application");
    qmlRegisterUncreatableType<DropzoneSettingsVM>(uri, 1, 0, "DropzoneSettingsVM", "made by the application");
    qmlRegisterUncreatableType<EditSettingsVM>(uri, 1, 0, "EditSettingsVM", "made by the application");
    qmlRegisterUncreatableType<VideoProcessVM>(uri, 1, 0, "VideoProcessVM", "made by the application");
    qmlRegisterUncreatableType<DriveSettingsVM>(uri, 1, 0, "DriveSettingsVM", "made by the application");
    qmlRegisterUncreatableType<VideoServerVM>(uri, 1, 0, "VideoServerVM", "made by the application");
    qmlRegisterUncreatableType<EdgeCasesVM>(uri, 1, 0, "EdgeCasesVM", "made by the application");
    qmlRegisterUncreatableType<StatusVM>(uri, 1, 0, "StatusVM", "made by the application");
    qmlRegisterUncreatableType<StatusItem>(uri, 1, 0, "StatusItem", "made by the application");
    qmlRegisterUncreatableType<PermissionsVM>(uri, 1, 0, "PermissionsVM", "made by the application");
    // The callback runs when an engine first needs App, and that engine then keeps the answer.
    // Take registerTypes(&a), engine 1 using App, registerTypes(&b), then engine 2 using App:
    // engine 1 stays with a and engine 2 gets b. C++ ownership again keeps the engine from
    // deleting the object.
    qmlRegisterSingletonType<VelmoraApp>(uri, 1, 0, "App", [](QQmlEngine*, QJSEngine*) -> QObject* {
        QJSEngine::setObjectOwnership(g_current.data(), QJSEngine::CppOwnership);
        return g_current.data();
    });
}

bool load(QQmlApplicationEngine& engine) {
    // Providers go in before the load, because pictures may be asked for while the window is being
    // built. The engine owns them from here on, so they are not deleted here.
    engine.addImageProvider(QString::fromLatin1(keyPointImages::providerName), new KeyPointImageProvider);
    engine.addImageProvider(QString::fromLatin1(photoThumbnails::providerName), new PhotoImageProvider);
    engine.load(QUrl(QStringLiteral("qrc:/shell/Main.qml")));
    // load() returns no result itself: a QML file that could not be made leaves the list of root
    // objects empty. The list covers everything the engine has loaded, so the answer fits a fresh
    // engine.
    return !engine.rootObjects().isEmpty();
}

bool open(VelmoraApp& app, QQmlApplicationEngine& engine) {
    app.startBeforeWindow();
    // Comes before load(), so the module and the object behind App are in place when the QML is
    // read.
    registerTypes(&app);
    return load(engine);
}

} // namespace vlm::shellWindows
