// The window toolbar: the sidebar's import items in the centre, settings, status, reception and help.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

ToolBar {
    RowLayout {
        anchors.fill: parent
        spacing: 4
        ToolButton {
            objectName: "mc_import"
            text: qsTr("Import")
            icon.source: App.icon("square.and.arrow.down.on.square")
            display: AbstractButton.TextUnderIcon
            ToolTip.visible: hovered && visible
            ToolTip.text: qsTr("Import a folder or selection of files as a new Jump")
            // After the click has been handled, so the alert opens over a settled window.
            onClicked: Qt.callLater(() => { if (App.importListVM) App.importListVM.showImportChoice = true })
        }
        ToolButton {
            objectName: "mc_disableImport"
            text: qsTr("Disable Imports")
            icon.source: App.icon(App.autoImportTemporarilyDisabled ? "externaldrive.fill.badge.xmark"
                                                                     : "externaldrive.badge.checkmark")
            icon.color: App.autoImportTemporarilyDisabled ? "red" : "gray"
            palette.buttonText: App.autoImportTemporarilyDisabled ? "red" : "gray"
            display: AbstractButton.TextUnderIcon
            ToolTip.visible: hovered && visible
            ToolTip.text: qsTr("Disable Automatic Import")
            onClicked: App.autoImportTemporarilyDisabled = !App.autoImportTemporarilyDisabled
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            objectName: "nav_settings"
            text: qsTr("Settings")
            icon.source: App.icon("gearshape.2")
            display: AbstractButton.TextUnderIcon
            ToolTip.visible: hovered && visible
            ToolTip.text: qsTr("Settings")
            onClicked: App.openSettings()
        }
        ToolButton {
            objectName: "nav_status"
            text: qsTr("Status")
            icon.source: App.icon("waveform.path.ecg.rectangle")
            display: AbstractButton.TextUnderIcon
            ToolTip.visible: hovered && visible
            ToolTip.text: qsTr("Show the Status window") + (App.overallStatus !== 0 ? qsTr(" - Attention required!") : "")
            onClicked: App.showStatusWindow()
            Rectangle {
                visible: App.overallStatus !== 0
                width: 8; height: 8; radius: 4
                color: App.overallStatus === 2 ? "red" : "orange"
                anchors.top: parent.top
                anchors.right: parent.right
            }
        }
        ToolButton {
            objectName: "nav_bookings"
            text: qsTr("Reception")
            icon.source: App.icon("book")
            display: AbstractButton.TextUnderIcon
            ToolTip.visible: hovered && visible
            ToolTip.text: qsTr("Show the Bookings webpage. Add or edit bookings")
            onClicked: App.openBookingsPage()
        }
        ToolButton {
            objectName: "nav_docs"
            text: qsTr("Help")
            icon.source: App.icon("questionmark.folder.fill")
            display: AbstractButton.TextUnderIcon
            ToolTip.visible: hovered && visible
            ToolTip.text: qsTr("Open Help")
            onClicked: App.openHelp()
        }
    }
}
