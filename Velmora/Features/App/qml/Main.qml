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

    DriveStatusPanel {
        id: drivePanel
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: importPanel.top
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
    property var soundLevelsWindows: ({})
    Connections {
        target: App
        function onSoundLevelsWindowRequested(vm, opened) {
            let w = window.soundLevelsWindows[vm]
            if (!w) {
                w = soundLevelsComponent.createObject(null, { vm: vm })
                window.soundLevelsWindows[vm] = w
            }
            w.show()
            w.raise()
        }
    }
    Component {
        id: soundLevelsComponent
        SoundLevelsWindow {}
    }

    // The import workflow's sheets: the splitter of the folder the import list names, the earlier imports.
    ImportSplitterSheet { rows: App.importSheets ? App.importSheets.splitter : null }
    ImportPickerSheetView { picker: App.importSheets ? App.importSheets.picker : null }

    AlertDialog { slot: App.alert }
    AlertDialog { slot: App.projectListVM ? App.projectListVM.errorMessage : null }
}
