// One project's card: badges, name, marks, filmers, import time, pipeline lines, Review and Edit, and the
// context menu. Everything it shows comes from the row model; gestures go back to it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Rectangle {
    id: row
    objectName: "projectRow_" + index
    required property int index
    required property string projectId
    required property string name
    required property bool hasBooking
    required property string tint
    required property var badges
    required property bool excludedFromTV
    required property bool censored
    required property string filmerLine
    required property string imported
    required property var statusLines
    required property bool selected
    required property bool reviewFocus
    required property bool editFocus
    required property bool canEdit
    required property string saveProblem
    required property string withoutMusic

    implicitHeight: content.implicitHeight + 14
    radius: 10
    border.width: selected ? 2 : 1
    border.color: selected ? palette.highlight : "gray"
    color: tint === "ProjectErrors" ? Qt.rgba(0.86, 0.2, 0.2, 0.28)
         : tint === "ProjectMinorErrors" ? Qt.rgba(1.0, 0.6, 0.0, 0.25)
         : tint === "ProjectNeedsReview" ? Qt.rgba(0.2, 0.65, 0.3, 0.25)
         : palette.window

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton) {
                contextMenu.popup()
                return
            }
            const gesture = (mouse.modifiers & Qt.ControlModifier) ? 1 : (mouse.modifiers & Qt.ShiftModifier) ? 2 : 0
            App.projectRows.select(row.index, gesture)
        }
    }

    Menu {
        id: contextMenu
        objectName: "rowMenu"
        MenuItem {
            objectName: "addToSelection"
            text: qsTr("Add to selection")
            icon.source: App.icon("checklist")
            onTriggered: App.projectRows.addToSelection(row.index)
        }
        MenuItem {
            text: qsTr("Show in File Manager")
            icon.source: App.icon("questionmark.folder")
            onTriggered: App.projectRows.showInFinder(row.index)
        }
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 7
        spacing: 5

        Column {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 18
            spacing: 3
            Repeater {
                model: row.badges
                delegate: SymbolIcon {
                    required property string modelData
                    symbol: modelData
                    size: 18
                    ToolTip.visible: modelData === "unpaid" && badgeHover.hovered && visible
                    ToolTip.text: qsTr("Customer has not paid")
                    HoverHandler { id: badgeHover }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3
            Label {
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                font.bold: true
                font.italic: !row.hasBooking
                opacity: row.hasBooking ? 1.0 : 0.7
                elide: Text.ElideRight
            }
            Row {
                visible: row.excludedFromTV || row.censored
                spacing: 4
                NoTVIcon {
                    objectName: "rowNoTV"
                    visible: row.excludedFromTV
                    width: 20
                    height: 20
                    scale: 0.7
                    ToolTip.visible: noTVHover.hovered && visible
                    ToolTip.text: qsTr("Excluded from AppleTV")
                    HoverHandler { id: noTVHover }
                }
                Item {
                    objectName: "rowCensored"
                    visible: row.censored
                    width: 20
                    height: 20
                    ToolTip.visible: censorHover.hovered && visible
                    ToolTip.text: qsTr("Has censorship")
                    HoverHandler { id: censorHover }
                    SymbolIcon { anchors.centerIn: parent; symbol: "censor"; size: 14 }
                }
            }
            Label {
                visible: row.filmerLine.length > 0
                text: row.filmerLine
                textFormat: Text.PlainText
                font.bold: true
                font.pointSize: 8
            }
            Label {
                text: row.imported
                font.pointSize: 8
            }
            // Movies made with the clips' own sound for want of music; made again once music comes. The text
            // wraps at the width its frame is given and the frame takes the height of its lines: as a label of
            // the layout its height stayed that of the width before (the row read at start drew the status
            // lines over the rest).
            Item {
                visible: row.withoutMusic.length > 0
                Layout.fillWidth: true
                Layout.maximumWidth: 300
                implicitHeight: withoutMusicLine.implicitHeight
                Label {
                    id: withoutMusicLine
                    objectName: "withoutMusic"
                    width: parent.width
                    text: row.withoutMusic
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pointSize: 8
                }
            }
            // A change that could not be written: kept in memory and tried again until it is.
            Label {
                objectName: "saveProblem"
                visible: row.saveProblem.length > 0
                Layout.fillWidth: true
                Layout.maximumWidth: 300
                text: row.saveProblem
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.bold: true
                font.pointSize: 8
                color: "red"
                ToolTip.visible: saveProblemHover.hovered && visible
                ToolTip.text: qsTr("The change is kept and saved by itself once the disk takes it again (see Status).")
                HoverHandler { id: saveProblemHover }
            }
            ColumnLayout {
                objectName: "statusBlock"
                Layout.maximumWidth: 300
                spacing: 0
                Repeater {
                    model: row.statusLines
                    delegate: RowLayout {
                        required property var modelData
                        spacing: 5
                        Label {
                            text: modelData.title
                            font.bold: modelData.bold
                            font.pointSize: 8
                            color: modelData.failed ? "red" : palette.windowText
                        }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.showsProgress ? (modelData.progress ? "" : "No Progress!!!") : modelData.detail
                            wrapMode: modelData.failed ? Text.Wrap : Text.NoWrap
                            font.pointSize: 8
                            color: modelData.failed ? "red" : palette.windowText
                        }
                        ProgressBar {
                            objectName: "stepProgress"
                            visible: modelData.showsProgress && modelData.progress !== null
                            value: modelData.progress ? modelData.progress.progress : 0
                            Layout.preferredWidth: 120
                        }
                    }
                }
                TapHandler { onTapped: App.projectRows.toggleExpanded(row.index) }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 3
            ActionButton {
                objectName: "review_" + row.index
                symbol: "eye"
                focusAction: row.reviewFocus
                tip: qsTr("Review the Jump")
                onClicked: App.projectRows.review(row.index)
            }
            ActionButton {
                objectName: "edit_" + row.index
                visible: row.canEdit
                symbol: "scissors"
                focusAction: row.editFocus
                tip: qsTr("Edit the Jump")
                onClicked: App.projectRows.edit(row.index)
            }
        }
    }
}
