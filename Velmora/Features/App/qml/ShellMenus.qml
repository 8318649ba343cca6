// The menu bar: File (which holds the application's own items here), Project (acts on the jump the window is
// on), Debug and Help.
import QtQuick
import QtQuick.Controls
import QtQml.Models
import Velmora.Shell

MenuBar {
    Menu {
        objectName: "fileMenu"
        title: qsTr("File")
        MenuItem { objectName: "aboutVelmora"; text: qsTr("About Velmora"); onTriggered: App.showAbout() }
        MenuItem {
            objectName: "checkForUpdates"
            text: qsTr("Check for Updates...")
            enabled: App.checkForUpdates !== null && App.checkForUpdates.canCheckForUpdates
            onTriggered: App.checkForUpdates.checkForUpdates()
        }
        MenuSeparator {}
        MenuItem { text: qsTr("Mission Control"); onTriggered: { window.show(); window.raise() } }
        Action { text: qsTr("Settings..."); shortcut: "Ctrl+,"; onTriggered: App.openSettings() }
        MenuSeparator {}
        MenuItem { text: qsTr("Quit"); onTriggered: App.quit() }
    }
    Menu {
        id: debugMenu
        title: qsTr("Debug")
        // Wide enough for its longest entries.
        width: 300
        MenuItem { text: qsTr("Show Logs"); onTriggered: App.showLogs() }
        MenuItem { text: qsTr("Show Projects Folder"); onTriggered: App.showProjectsFolder() }
        MenuSeparator {}
        MenuItem {
            objectName: "showInterestPointInfo"
            text: qsTr("Show Interest Point Info")
            checkable: true
            checked: App.interestPointInfo.value === true
            onTriggered: App.interestPointInfo.value = checked
        }
        MenuSeparator {}
        MenuItem { text: qsTr("Re Allocate All Projects"); onTriggered: App.reallocateAllProjects(false) }
        MenuItem { text: qsTr("Clear All Project Analysis && Reallocate"); onTriggered: App.reallocateAllProjects(true) }
        MenuItem { text: qsTr("Save all screenshots"); enabled: App.canSaveScreenshots; onTriggered: App.saveAllScreenshots() }
        MenuSeparator {}
        MenuItem {
            objectName: "uploadFullProjects"
            text: qsTr("Upload full project(s)")
            enabled: App.mainWindowVM.selectedCount > 0
            onTriggered: App.zipSelectedProjects()
        }
        MenuSeparator {}
        MenuItem { objectName: "checkCorruption"; text: qsTr("Check clips for corruption"); onTriggered: App.showClipCorruption() }
        // Always enabled: without a finished render on screen it does nothing.
        MenuItem {
            objectName: "showSoundLevels"
            text: qsTr("Show Sound Levels")
            onTriggered: App.showSoundLevelsOfActiveRender()
        }
        // Both act on the clip of the clip editor on screen.
        MenuItem {
            objectName: "showAccelerometerLevels"
            text: qsTr("Show Accelerometer Levels")
            enabled: ActiveClipEditor.filePath !== ""
            onTriggered: if (ActiveClipEditor.filePath !== "") App.showAccelerometerLevels(ActiveClipEditor.filePath)
        }
        MenuItem {
            objectName: "showClipAnalysis"
            text: qsTr("Show Clip Analysis")
            enabled: ActiveClipEditor.filePath !== ""
            onTriggered: if (ActiveClipEditor.filePath !== "") App.showClipAnalysis(ActiveClipEditor.filePath)
        }
    }
    Menu {
        objectName: "projectMenu"
        title: qsTr("Project")
        MenuItem {
            text: qsTr("Open in File Manager")
            enabled: App.mainWindowVM.hasCurrentProject
            onTriggered: App.openCurrentProjectInFileManager()
        }
        MenuItem {
            objectName: "fullResetMenuItem"
            text: qsTr("Full Reset")
            enabled: App.mainWindowVM.displayKind === 0
            onTriggered: if (App.mainWindowVM.projectEditor) App.mainWindowVM.projectEditor.startFullReset(false)
        }
        Action {
            text: qsTr("Select Booking")
            shortcut: "Ctrl+B"
            enabled: App.mainWindowVM.canSelectBooking
            onTriggered: App.selectBooking()
        }
    }
    Menu {
        title: qsTr("Window")
        MenuItem { text: qsTr("Set Desktop Background"); onTriggered: App.setDesktopBackground() }
    }
    Menu {
        title: qsTr("Help")
        Action { text: qsTr("Visit Help Website"); shortcut: "Ctrl+?"; onTriggered: App.openHelp() }
    }
}
