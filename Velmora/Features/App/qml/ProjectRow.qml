// One project's card: badges, name, marks, filmers, import time, pipeline lines, Review and Edit, and the
// context menu. Everything it shows comes from the row model; gestures go back to it.
import QtQuick
import QtQuick.Controls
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

    implicitHeight: Math.max(badgeColumn.height, textStack.height, actions.height) + 14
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

    // Laid out by hand: every width follows the row's width alone and every height the lines its text takes
    // at that width, so a line that comes, goes or wraps anew moves what lies below it at once. (A wrapping
    // text in a layout gets its width from that layout's own result, and the nested layouts did not always
    // arrange again when a line appeared or took another height: lines were drawn over one another.)
    Column {
        id: badgeColumn
        x: 7
        y: 7
        width: 18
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

    Column {
        id: textStack
        x: badgeColumn.x + badgeColumn.width + 5
        y: 7
        width: Math.max(0, actions.x - 5 - x)
        spacing: 3
        Label {
            width: textStack.width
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
            width: textStack.width
            text: row.filmerLine
            textFormat: Text.PlainText
            font.bold: true
            font.pointSize: 8
            elide: Text.ElideRight
        }
        Label {
            width: textStack.width
            text: row.imported
            font.pointSize: 8
            elide: Text.ElideRight
        }
        // Movies made with the clips' own sound for want of music; made again once music comes.
        Label {
            objectName: "withoutMusic"
            visible: row.withoutMusic.length > 0
            width: Math.min(textStack.width, 300)
            text: row.withoutMusic
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pointSize: 8
        }
        // A change that could not be written: kept in memory and tried again until it is.
        Label {
            objectName: "saveProblem"
            visible: row.saveProblem.length > 0
            width: Math.min(textStack.width, 300)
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
        Column {
            id: statusBlock
            objectName: "statusBlock"
            width: Math.min(textStack.width, 300)
            Repeater {
                model: row.statusLines
                // The step's title, then what it waits for or its bar at the line's end.
                delegate: Item {
                    id: line
                    required property var modelData
                    width: statusBlock.width
                    height: Math.max(title.height, detail.height, progress.visible ? progress.height : 0)
                    Label {
                        id: title
                        y: (line.height - height) / 2
                        width: Math.min(implicitWidth, line.width)
                        text: line.modelData.title
                        font.bold: line.modelData.bold
                        font.pointSize: 8
                        color: line.modelData.failed ? "red" : palette.windowText
                        elide: Text.ElideRight
                    }
                    Label {
                        id: detail
                        x: title.width + 5
                        y: (line.height - height) / 2
                        width: Math.max(0, line.width - x)
                        text: line.modelData.showsProgress ? (line.modelData.progress ? "" : "No Progress!!!")
                                                           : line.modelData.detail
                        wrapMode: line.modelData.failed ? Text.Wrap : Text.NoWrap
                        elide: line.modelData.failed ? Text.ElideNone : Text.ElideRight
                        font.pointSize: 8
                        color: line.modelData.failed ? "red" : palette.windowText
                    }
                    ProgressBar {
                        id: progress
                        objectName: "stepProgress"
                        visible: line.modelData.showsProgress && line.modelData.progress !== null
                        width: Math.min(120, Math.max(0, line.width - title.width - 5))
                        x: line.width - width
                        y: (line.height - height) / 2
                        value: line.modelData.progress ? line.modelData.progress.progress : 0
                    }
                }
            }
            TapHandler { onTapped: App.projectRows.toggleExpanded(row.index) }
        }
    }

    Column {
        id: actions
        x: row.width - 7 - width
        anchors.verticalCenter: parent.verticalCenter
        width: review.implicitWidth
        spacing: 3
        ActionButton {
            id: review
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
