// The booking sheet of the window's current jump: "Need to merge?" with its tip, the search, today's bookings
// without a jump (or the search's results by day) with their PAID / UNPAID stamps, and the toolbar: unlink,
// update with the time of the last fetch, close (Ctrl+Return); why the bookings cannot be had, when they cannot.
// At least 600 by 400.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Dialog {
    id: sheet
    objectName: "bookingSheet"
    property var host: App.bookingSheet
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    visible: host !== null && host.sheet !== null
    closePolicy: Popup.CloseOnEscape
    width: Math.max(600, Math.min(parent ? parent.width - 80 : 600, 800))
    height: Math.max(400, Math.min(parent ? parent.height - 80 : 400, 640))
    onRejected: if (host) host.close()

    header: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.margins: 8
            spacing: 8
            Button {
                id: mergeButton
                objectName: "needToMerge"
                text: "Need to merge?"
                onClicked: mergeTip.open()
                Popup {
                    id: mergeTip
                    y: mergeButton.height
                    width: 300
                    padding: 10
                    ColumnLayout {
                        width: 280
                        spacing: 10
                        Label { text: sheet.host ? sheet.host.mergeTip[0] : ""; font.bold: true }
                        Label { text: sheet.host ? sheet.host.mergeTip[1] : ""; wrapMode: Text.Wrap; Layout.fillWidth: true }
                        RowLayout {
                            spacing: 0
                            Label { text: sheet.host ? sheet.host.mergeTip[2] : "" }
                            SymbolIcon { symbol: "arrow.trianglehead.merge"; size: 14 }
                            Label { text: sheet.host ? sheet.host.mergeTip[3] : "" }
                        }
                    }
                }
            }
            Label { textFormat: Text.PlainText; text: sheet.host ? sheet.host.projectName : ""; font.bold: true; Layout.fillWidth: true; elide: Text.ElideRight }
            TextField {
                objectName: "bookingSearch"
                Layout.preferredWidth: 200
                placeholderText: sheet.host && sheet.host.sheet ? sheet.host.sheet.searchPrompt : ""
                text: sheet.host && sheet.host.sheet ? sheet.host.sheet.searchString : ""
                onTextEdited: sheet.host.setSearch(text)
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }
        // Why the list is empty when the bookings cannot be had.
        Label {
            objectName: "bookingsUnavailable"
            visible: text !== ""
            text: sheet.host ? sheet.host.unavailableText : ""
            textFormat: Text.PlainText
            color: "red"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.margins: 8
        }
    }

    contentItem: ListView {
        id: list
        objectName: "bookingList"
        clip: true
        model: sheet.host ? sheet.host.sections : []
        spacing: 4
        delegate: ColumnLayout {
            id: section
            required property var modelData
            required property int index
            width: ListView.view.width
            spacing: 2
            Label {
                visible: section.modelData.title.length > 0
                text: section.modelData.title
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 15
            }
            Repeater {
                model: section.modelData.rows
                Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "bookingRow_" + section.index + "_" + index
                    Layout.fillWidth: true
                    implicitHeight: rowContent.implicitHeight + 8
                    color: section.modelData.background === "white" ? Qt.rgba(1, 1, 1, 0.9)
                         : section.modelData.background === "#33FF0000" ? Qt.rgba(1, 0, 0, 0.2) : "transparent"
                    opacity: modelData.opacity
                    RowLayout {
                        id: rowContent
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 8
                        Item {
                            Layout.preferredWidth: 40
                            implicitHeight: stamp.implicitHeight
                            // The stamp: its word between two bars, green for paid, red for unpaid.
                            ColumnLayout {
                                id: stamp
                                anchors.centerIn: parent
                                spacing: 0
                                Rectangle { Layout.fillWidth: true; height: 2.5; color: row.modelData.colour }
                                Label {
                                    Layout.margins: 3.5
                                    text: row.modelData.stamp
                                    color: row.modelData.colour
                                    font.pixelSize: 10
                                    font.family: "Impact"
                                    font.bold: true
                                }
                                Rectangle { Layout.fillWidth: true; height: 2.5; color: row.modelData.colour }
                            }
                        }
                        Label {
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: 26
                            color: section.modelData.background === "white" ? "black" : palette.windowText
                            Layout.fillWidth: true
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.host.choose(section.index, row.index)
                    }
                }
            }
        }
    }

    footer: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.margins: 4
            Button {
                objectName: "unlinkCustomer"
                text: "Unlink Current Customer"
                icon.source: App.icon("eraser")
                enabled: sheet.host !== null && sheet.host.hasCustomer
                onClicked: sheet.host.unlink()
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "updateBookings"
                icon.source: App.icon("arrow.trianglehead.2.clockwise.rotate.90")
                text: "Update"
                display: icon.source != "" ? AbstractButton.IconOnly : AbstractButton.TextOnly
                onClicked: sheet.host.refresh()
            }
            Label { text: sheet.host ? sheet.host.statusText : ""; font.pixelSize: 11; opacity: 0.8 }
            CloseButton { objectName: "bookingSheetClose"; onClicked: sheet.host.close() }
        }
    }
    Shortcut { sequence: "Ctrl+Return"; enabled: sheet.visible; onActivated: sheet.host.close() }
}
