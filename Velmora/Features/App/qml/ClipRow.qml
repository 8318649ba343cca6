// One clip of a source list: the type's icon (white when selected, red when damaged, else blue), the type's
// name with the censor mark, the file's base name and whole seconds, "File is Missing!" and "Corrupt" in red;
// the drag handle while the list may be reordered. Its menu: "Show in File Manager" (after a warning),
// "Duplicate" and, for a clip made here or added by hand, "Remove"; a locked jump keeps only the first.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Velmora.Shell

Rectangle {
    id: clipRow
    property var row: ({})
    property bool locked: false
    readonly property bool selected: row.selected === true
    readonly property color accentBlue: Qt.rgba(0.0, 43 / 255, 1.0, 1.0)
    signal select()
    signal moved(int from)
    signal duplicate()
    signal remove()
    signal showSource()
    property bool canReorder: false
    implicitHeight: Math.max(40, lines.implicitHeight + 4)
    radius: 4
    color: selected ? palette.highlight : (drop.containsDrag ? palette.midlight : "transparent")

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 25
        spacing: 10
        IconImage {
            objectName: "clipTypeIcon"
            source: clipRow.row.typeIcon ? App.icon(clipRow.row.typeIcon) : ""
            sourceSize: Qt.size(21, 21)
            Layout.preferredWidth: 25
            Layout.preferredHeight: 25
            fillMode: Image.PreserveAspectFit
            color: clipRow.selected ? "white" : clipRow.row.corrupt ? "red" : clipRow.accentBlue
        }
        ColumnLayout {
            id: lines
            spacing: 0
            Layout.fillWidth: true
            RowLayout {
                spacing: 5
                SymbolIcon { visible: clipRow.row.censored === true; symbol: "censor"; size: 12 }
                Label {
                    text: clipRow.row.type || ""
                    font.bold: true
                    fontSizeMode: Text.HorizontalFit
                    minimumPointSize: Math.max(6, font.pointSize / 2)
                    elide: Text.ElideRight
                    color: clipRow.selected ? palette.highlightedText : palette.windowText
                    Layout.fillWidth: true
                }
            }
            RowLayout {
                Label {
                    objectName: "clipBaseName"
                    text: clipRow.row.baseName || ""
                    textFormat: Text.PlainText
                    font.pointSize: 8
                    elide: Text.ElideMiddle
                    color: clipRow.selected ? palette.highlightedText : palette.windowText
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "clipSeconds"
                    text: (clipRow.row.seconds !== undefined ? clipRow.row.seconds : 0) + " s"
                    font.pointSize: 8
                    color: clipRow.selected ? palette.highlightedText : palette.windowText
                }
            }
            Label {
                objectName: "clipMissing"
                visible: clipRow.row.missing === true
                text: qsTr("File is Missing!")
                font.bold: true
                color: "red"
            }
            Label {
                objectName: "clipCorrupt"
                visible: clipRow.row.corrupt === true
                text: qsTr("Corrupt")
                font.bold: true
                color: "red"
            }
        }
    }
    SymbolIcon {
        visible: clipRow.canReorder
        symbol: "line.3.horizontal"
        size: 12
        opacity: 0.5
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
    }
    MouseArea {
        id: press
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        drag.target: clipRow.canReorder ? dragProxy : null
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                clipMenu.popup()
            else
                clipRow.select()
        }
        onReleased: {
            if (dragProxy.Drag.active)
                dragProxy.Drag.drop()
            dragProxy.x = 0
            dragProxy.y = 0
        }
    }
    Item {
        id: dragProxy
        width: parent.width
        height: parent.height
        property int clip: clipRow.row.clip !== undefined ? clipRow.row.clip : -1
        Drag.active: press.drag.active
        // Under the pointer: the proxy starts moving only once the pointer has gone the drag threshold.
        Drag.hotSpot.x: press.mouseX - x
        Drag.hotSpot.y: press.mouseY - y
        Drag.keys: ["clip" + clipRow.row.source]
    }
    DropArea {
        id: drop
        anchors.fill: parent
        keys: ["clip" + clipRow.row.source]
        onDropped: drag => clipRow.moved(drag.source.clip)
    }
    Menu {
        id: clipMenu
        objectName: "clipMenu"
        MenuItem {
            objectName: "clipShowSource"
            text: qsTr("Show in File Manager")
            icon.source: App.icon("questionmark.folder")
            onTriggered: clipRow.showSource()
        }
        MenuItem {
            objectName: "clipDuplicate"
            text: qsTr("Duplicate")
            icon.source: App.icon("square.on.square")
            visible: clipRow.row.canDuplicate === true
            height: visible ? implicitHeight : 0
            onTriggered: clipRow.duplicate()
        }
        MenuItem {
            objectName: "clipRemove"
            text: qsTr("Remove")
            icon.source: App.icon("trash")
            visible: clipRow.row.canRemove === true
            height: visible ? implicitHeight : 0
            onTriggered: clipRow.remove()
        }
    }
}
