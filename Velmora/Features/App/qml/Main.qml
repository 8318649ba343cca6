// The Mission Control window: menus, the navigation and import toolbar, the sidebar beside the detail column,
// the red frame while automatic import is paused, the loading display, the sign-in gate and the alerts.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

ApplicationWindow {
    id: window
    objectName: "missionControl"
    title: App.mainWindowVM.title
    width: 1400
    height: 900
    // The project list beside the widest detail column (the clip editor's sidebar, player and bottom row; the
    // review's toolbar and button bar) without cutting a control.
    minimumWidth: 1000
    minimumHeight: 760
    visible: true

    menuBar: ShellMenus {}

    header: NavigationToolbar {}

    ImportListPanel {
        id: importPanel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        rows: App.importRows
    }

    CameraStatusPanel {
        id: cameraPanel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: importPanel.top
        height: implicitHeight
        cameras: App.importSheets ? App.importSheets.cameras : null
    }
    DriveStatusPanel {
        id: drivePanel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: cameraPanel.top
        height: implicitHeight
        drives: App.importSheets ? App.importSheets.drives : null
    }

    SplitView {
        id: split
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: drivePanel.top
        orientation: Qt.Horizontal

        MissionControlView {
            SplitView.preferredWidth: 280
            SplitView.minimumWidth: 200
        }
        DetailColumn {
            SplitView.fillWidth: true
        }
    }

    // Automatic import paused: a red frame over the whole content.
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: "red"
        border.width: App.autoImportTemporarilyDisabled ? 5 : 0
        visible: App.autoImportTemporarilyDisabled
    }

    LoadingOverlay {
        anchors.fill: parent
        visible: App.loading
    }

    PleaseLoginView {
        objectName: "signInGate"
        anchors.fill: parent
        shown: !App.loginGate.signedIn
    }

    // Diagnostic windows, one per file; a second request raises the open one.
    property var diagnosticWindows: ({})
    function showDiagnostic(component, vm) {
        let w = window.diagnosticWindows[vm]
        if (!w) {
            w = component.createObject(null, { vm: vm })
            window.diagnosticWindows[vm] = w
        }
        w.show()
        w.raise()
    }
    Connections {
        target: App
        function onAccelerometerLevelsWindowRequested(vm) { window.showDiagnostic(accelerometerLevelsComponent, vm) }
        function onClipAnalysisWindowRequested(vm) { window.showDiagnostic(clipAnalysisComponent, vm) }
        function onSoundLevelsWindowRequested(vm, opened) { window.showDiagnostic(soundLevelsComponent, vm) }
    }
    // The Settings window: one at a time, with models made for it; closing it ends both.
    property var settingsWindow: null
    Connections {
        target: App
        function onSettingsWindowRequested() {
            if (!window.settingsWindow) {
                window.settingsWindow = settingsComponent.createObject(null, { vm: App.makeSettingsWindowVM() })
                window.settingsWindow.closing.connect(function() {
                    const w = window.settingsWindow
                    window.settingsWindow = null
                    w.destroy()
                })
            }
            window.settingsWindow.show()
            window.settingsWindow.raise()
        }
    }
    Component {
        id: settingsComponent
        SettingsWindow {}
    }
    Component {
        id: soundLevelsComponent
        SoundLevelsWindow {}
    }
    Component {
        id: accelerometerLevelsComponent
        AccelerometerLevelsWindow {}
    }
    Component {
        id: clipAnalysisComponent
        ClipAnalysisWindow {}
    }
    // The Clip Corruption window: one; closing it ends it, and the next opening checks again.
    property var clipCorruptionWindow: null
    Connections {
        target: App
        function onClipCorruptionWindowRequested(vm) {
            if (!window.clipCorruptionWindow || window.clipCorruptionWindow.vm !== vm) {
                window.clipCorruptionWindow = clipCorruptionComponent.createObject(null, { vm: vm })
                window.clipCorruptionWindow.closing.connect(() => {
                    const closed = window.clipCorruptionWindow
                    window.clipCorruptionWindow = null
                    closed.destroy()
                    App.clipCorruptionClosed()
                })
            }
            window.clipCorruptionWindow.show()
            window.clipCorruptionWindow.raise()
        }
    }
    Component {
        id: clipCorruptionComponent
        ClipCorruptionWindow {}
    }

    // The import workflow's sheets: the splitter of the folder the import list names, the earlier imports.
    ImportSplitterSheet { rows: App.importSheets ? App.importSheets.splitter : null }
    ImportPickerSheetView { picker: App.importSheets ? App.importSheets.picker : null }

    ImportFlow { objectName: "importFlow" }
    FavouriteCommentSheet { vm: App.favourites.sheet }
    BookingSheet {}
    // Outlives the booking sheet, which closes before a refusal is told.
    AlertDialog { slot: App.bookingSheet.alert }
    property var statusWindow: null
    Connections {
        target: App
        function onStatusWindowRequested() {
            if (!window.statusWindow)
                window.statusWindow = statusComponent.createObject(null, { vm: App.statusVM })
            window.statusWindow.show()
            window.statusWindow.raise()
        }
    }
    Component {
        id: statusComponent
        StatusWindow {}
    }

    AlertDialog { slot: App.alert }
    AlertDialog { slot: App.projectListVM ? App.projectListVM.errorMessage : null }
}
