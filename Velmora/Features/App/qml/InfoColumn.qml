// The info column: the boxes that need the staff's attention now (the selected projects, a music download,
// paused uploads, a status warning, an application update, a system upgrade, permissions, imports waiting) and
// the support box, with this computer's id in the bottom-right corner.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Item {
    id: column
    objectName: "infoColumn"
    property var boxes: App.infoBoxes

    ScrollView {
        id: scroll
        anchors.fill: parent
        // As wide as the column, with its margin on either side: the boxes' sentences wrap instead of running
        // past the window's right edge in a small window.
        contentWidth: availableWidth
        ColumnLayout {
            width: scroll.availableWidth - 24
            x: 12
            y: 12
            spacing: 12

            ProjectsInfoBox {}

            InfoComponent {
                objectName: "musicInfoBox"
                shown: column.boxes !== null && column.boxes.musicVisible
                label: "Downloading Music"
                symbol: "music.note"
                Label {
                    Layout.fillWidth: true
                    text: column.boxes ? column.boxes.musicText : ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    opacity: 0.7
                }
                ProgressBar { Layout.fillWidth: true; value: column.boxes ? column.boxes.musicProgress : 0 }
            }

            InfoComponent {
                objectName: "uploadsPausedBox"
                shown: column.boxes !== null && column.boxes.uploadsPaused
                label: "Uploads Paused"
                symbol: "pause.circle"
                tint: "orange"
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Button {
                        objectName: "enableUploads"
                        text: "Enable Uploads"
                        palette.button: "orange"
                        palette.buttonText: "black"
                        onClicked: column.boxes.enableUploads()
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Nothing will be uploaded until you enable uploads again."
                        wrapMode: Text.Wrap
                    }
                }
            }

            InfoComponent {
                id: statusBox
                objectName: "statusWarningBox"
                shown: column.boxes !== null && column.boxes.statusVisible
                label: "Status Warning"
                symbol: "waveform.path.ecg.rectangle"
                tint: column.boxes ? column.boxes.statusColour : "orange"
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Button {
                        objectName: "investigateStatus"
                        text: "Please investigate and resolve"
                        palette.button: statusBox.tint
                        palette.buttonText: "black"
                        onClicked: App.showStatusWindow()
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "This is important - do not ignore it!"
                        wrapMode: Text.Wrap
                    }
                }
            }

            InfoComponent {
                id: updateBox
                objectName: "updateBox"
                readonly property var answer: App.updateInfo ? App.updateInfo.answer : null
                shown: App.updateInfo !== null && (App.updateInfo.updateAvailable || (answer !== null && answer.shown))
                label: "Updates"
                symbol: "arrow.up.heart"
                RowLayout {
                    visible: App.updateInfo !== null && App.updateInfo.updateAvailable
                    Layout.fillWidth: true
                    spacing: 12
                    Button {
                        objectName: "updateAvailable"
                        text: "Update Available"
                        icon.source: App.icon("arrow.down.circle")
                        onClicked: App.updateInfo.checkForUpdates()
                    }
                    Label {
                        objectName: "updateVersion"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        visible: text !== ""
                        text: App.updateInfo && App.updateInfo.offeredVersion !== "" ? "Velmora " + App.updateInfo.offeredVersion : ""
                    }
                }
                // What the check the staff asked for found, in the column's flow: the boxes below move down
                // instead of lying under it, and their buttons keep working while it is there.
                ColumnLayout {
                    objectName: "updateAnswer"
                    visible: updateBox.answer !== null && updateBox.answer.shown
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        Layout.fillWidth: true
                        text: updateBox.answer ? updateBox.answer.title : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.bold: true
                    }
                    Label {
                        Layout.fillWidth: true
                        text: updateBox.answer ? updateBox.answer.message : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    RowLayout {
                        spacing: 12
                        Button {
                            objectName: "updateAnswerAction"
                            visible: updateBox.answer !== null && updateBox.answer.hasAction
                            text: updateBox.answer ? updateBox.answer.actionButton : ""
                            onClicked: updateBox.answer.performAction()
                        }
                        Button {
                            objectName: "updateAnswerDismiss"
                            text: updateBox.answer ? updateBox.answer.dismissButton : ""
                            onClicked: updateBox.answer.dismiss()
                        }
                    }
                }
            }

            InfoComponent {
                objectName: "upgradeBox"
                shown: column.boxes !== null && column.boxes.upgradeVisible
                label: "Upgrade Debian"
                symbol: "exclamationmark.triangle"
                tint: "orange"
                Label { Layout.fillWidth: true; text: "Please upgrade this computer to Debian 12"; wrapMode: Text.Wrap }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "NB Upgrade tcan take multiple hours. Please run this during downtime."
                    font.pixelSize: 11
                    opacity: 0.7
                }
            }

            InfoComponent {
                objectName: "permissionsBox"
                shown: column.boxes !== null && column.boxes.permissionsVisible
                label: "Permissions"
                symbol: "lock.shield"
                tint: "orange"
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        objectName: "volumesPermissionRow"
                        Layout.fillWidth: true
                        visible: column.boxes !== null && column.boxes.volumesRowVisible
                        Label {
                            Layout.fillWidth: true
                            text: "Velmora needs permission to read SD cards and external drives."
                            wrapMode: Text.Wrap
                        }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: "Give this user read access to removable media (for example the 'plugdev' group), then log in again."
                            font.pixelSize: 11
                            opacity: 0.7
                        }
                    }
                    ColumnLayout {
                        objectName: "localNetworkPermissionRow"
                        Layout.fillWidth: true
                        visible: column.boxes !== null && column.boxes.localNetworkRowVisible
                        Label {
                            Layout.fillWidth: true
                            text: "Velmora needs Local Network permission to connect to your devices."
                            wrapMode: Text.Wrap
                        }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: "Check that avahi-daemon is running and that the firewall lets mDNS through."
                            font.pixelSize: 11
                            opacity: 0.7
                        }
                    }
                }
            }

            InfoComponent {
                objectName: "importsInfoBox"
                shown: column.boxes !== null && column.boxes.importsVisible
                label: column.boxes ? column.boxes.importsTitle : ""
                symbol: column.boxes ? column.boxes.importsSymbol : ""
                Repeater {
                    model: App.importRows
                    RowLayout {
                        id: importRow
                        objectName: "infoImportRow"
                        required property int index
                        required property string dateText
                        required property string stage
                        required property bool ready
                        spacing: 8
                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: (eventPoint) => folderMenu.popup(importRow, eventPoint.position)
                        }
                        ImportFolderMenu {
                            id: folderMenu
                            rows: App.importRows
                            row: importRow.index
                        }
                        Label { text: dateText; font.bold: true }
                        Label { text: stage }
                        Button {
                            objectName: "infoSplitButton"
                            visible: ready
                            text: "Please Split Clips into Jumps"
                            palette.button: Qt.rgba(1, 0.8314, 0, 1)
                            palette.buttonText: "black"
                            onClicked: App.importRows.split(index)
                        }
                    }
                }
            }

            InfoComponent {
                id: help
                objectName: "supportBox"
                label: "Support"
                symbol: "questionmark.app"
                Repeater {
                    model: column.boxes ? column.boxes.helpLinks : []
                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 6
                        SymbolIcon { symbol: modelData.symbol }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: modelData.text
                            textFormat: Text.StyledText
                            onLinkActivated: (link) => Qt.openUrlExternally(link)
                        }
                    }
                }
                Button {
                    objectName: "whatsAppGroup"
                    visible: column.boxes !== null && column.boxes.supportGroupUrl.length > 0
                    flat: true
                    text: "WhatsApp Group"
                    font.bold: true
                    palette.buttonText: "green"
                    onClicked: supportPopup.open()
                }
                Popup {
                    id: supportPopup
                    objectName: "supportPopup"
                    // Over the window's middle: the box may be scrolled near an edge.
                    parent: Overlay.overlay
                    anchors.centerIn: Overlay.overlay
                    padding: 16
                    Loader {
                        active: supportPopup.opened && column.boxes !== null && column.boxes.supportGroupUrl.length > 0
                        sourceComponent: SupportGroupBox { vm: column.boxes }
                    }
                }
            }
        }
    }

    Label {
        objectName: "computerIdLine"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        text: column.boxes ? column.boxes.computerId : ""
        font.pixelSize: 10
        opacity: 0.6
    }
}
