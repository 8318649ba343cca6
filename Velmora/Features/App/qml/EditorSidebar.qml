// The Edit column's sidebar: each camera source with its camera picker and removal, then its clips (select to
// edit, drag a row onto another to move it), "Switch Primary Source" and "Re-Sort". Locked jumps only browse.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

ColumnLayout {
    id: sidebar
    property ProjectEditorVM editor
    readonly property bool locked: editor ? editor.locked : false
    property int pendingRemoval: -1
    spacing: 6

    ListView {
        id: list
        objectName: "editorSidebarList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 2
        model: sidebar.editor ? sidebar.editor.sidebarRows : []
        delegate: Item {
            id: rowItem
            required property var modelData
            readonly property var row: modelData
            width: ListView.view.width
            height: row.kind === "source" ? sourceLayout.implicitHeight : 34

            RowLayout {
                id: sourceLayout
                visible: rowItem.row.kind === "source"
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 4
                Label {
                    text: rowItem.row.primary ? qsTr("%1 (primary)").arg(rowItem.row.title) : rowItem.row.title
                    font.bold: true
                    Layout.fillWidth: true
                }
                ComboBox {
                    id: cameraPicker
                    objectName: "cameraPicker" + rowItem.row.source
                    enabled: !sidebar.locked
                    Layout.minimumWidth: 100
                    // In the order of the camera types: videographer, then handcam (which staff call Selfie).
                    model: [{title: qsTr("Videographer"), symbol: "video"}, {title: qsTr("Selfie"), symbol: "handcam"}]
                    textRole: "title"
                    delegate: ItemDelegate {
                        required property var modelData
                        required property int index
                        width: cameraPicker.width
                        text: modelData.title
                        icon.source: App.icon(modelData.symbol)
                        highlighted: cameraPicker.highlightedIndex === index
                    }
                    currentIndex: rowItem.row.cameraType !== undefined ? rowItem.row.cameraType : 0
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Set the camera of this source")
                    onActivated: index => sidebar.editor.setSourceCameraType(rowItem.row.source, index)
                }
                ToolButton {
                    objectName: "removeSource" + rowItem.row.source
                    enabled: !sidebar.locked
                    display: AbstractButton.IconOnly
                    text: qsTr("Remove This Source")
                    icon.source: App.icon("xmark.bin")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Remove this source from the jump")
                    onClicked: {
                        sidebar.pendingRemoval = rowItem.row.source
                        removeAlert.open()
                    }
                }
            }

            Rectangle {
                id: clipItem
                visible: rowItem.row.kind === "clip"
                objectName: visible ? "clipRow" + rowItem.row.source + "_" + rowItem.row.clip : ""
                anchors.fill: parent
                radius: 4
                color: rowItem.row.selected ? palette.highlight : (drop.containsDrag ? palette.midlight : "transparent")
                opacity: rowItem.row.missing ? 0.5 : 1
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 6
                    Label {
                        text: rowItem.row.title
                        color: rowItem.row.selected ? palette.highlightedText : palette.text
                        Layout.fillWidth: true
                        elide: Text.ElideMiddle
                    }
                    SymbolIcon { visible: rowItem.row.censored === true; symbol: "censor"; size: 16 }
                    Label {
                        text: rowItem.row.type !== undefined ? rowItem.row.type : ""
                        color: rowItem.row.selected ? palette.highlightedText : palette.placeholderText
                    }
                }
                MouseArea {
                    id: press
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    drag.target: sidebar.locked ? null : dragProxy
                    onClicked: mouse => {
                        if (mouse.button === Qt.RightButton && !sidebar.locked)
                            clipMenu.popup()
                        else
                            sidebar.editor.selectClip(rowItem.row.source, rowItem.row.clip)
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
                    property int clip: rowItem.row.clip !== undefined ? rowItem.row.clip : -1
                    Drag.active: press.drag.active
                    Drag.keys: ["clip" + rowItem.row.source]
                }
                DropArea {
                    id: drop
                    anchors.fill: parent
                    keys: ["clip" + rowItem.row.source]
                    onDropped: drag => sidebar.editor.moveClip(rowItem.row.source, drag.source.clip, rowItem.row.clip)
                }
                Menu {
                    id: clipMenu
                    MenuItem {
                        text: qsTr("Duplicate")
                        onTriggered: sidebar.editor.duplicateClip(rowItem.row.source, rowItem.row.clip)
                    }
                    MenuItem {
                        text: qsTr("Remove")
                        onTriggered: sidebar.editor.removeClip(rowItem.row.source, rowItem.row.clip)
                    }
                }
            }
        }
    }

    Button {
        objectName: "switchPrimarySource"
        visible: sidebar.editor && sidebar.editor.hasMultipleSources
        enabled: !sidebar.locked
        Layout.fillWidth: true
        text: qsTr("Switch Primary Source")
        onClicked: switchAlert.open()
    }
    Button {
        objectName: "resortClips"
        visible: sidebar.editor && sidebar.editor.canResort
        enabled: !sidebar.locked
        Layout.fillWidth: true
        text: qsTr("Re-Sort")
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Put the clips back in recording order")
        onClicked: sidebar.editor.resort()
    }

    // The camera of the displayed clip's own file; footage below the recommendation in red, explained on a click.
    GroupBox {
        id: cameraInfo
        objectName: "cameraInfo"
        readonly property var info: sidebar.editor ? sidebar.editor.cameraInfo : ({})
        visible: info.model !== undefined
        Layout.fillWidth: true
        leftPadding: 5
        rightPadding: 5
        Button {
            objectName: "cameraInfoButton"
            flat: true
            width: parent.width
            onClicked: if (cameraInfo.info.below) cameraSettingsAlert.open()
            contentItem: ColumnLayout {
                spacing: 5
                RowLayout {
                    visible: cameraInfo.info.model !== ""
                    SymbolIcon { symbol: "video.circle"; size: 16 }
                    Label { text: cameraInfo.info.model || "" }
                }
                RowLayout {
                    visible: cameraInfo.info.display !== ""
                    SymbolIcon { symbol: "info.circle"; size: 16 }
                    Label {
                        objectName: "cameraInfoDisplay"
                        text: cameraInfo.info.display || ""
                        color: cameraInfo.info.below ? "red" : palette.windowText
                        ToolTip.visible: hovered.hovered
                        ToolTip.text: cameraInfo.info.advice || ""
                        HoverHandler { id: hovered }
                    }
                }
            }
        }
    }
    Dialog {
        id: cameraSettingsAlert
        objectName: "cameraSettingsAlert"
        title: qsTr("Camera Settings")
        modal: true
        anchors.centerIn: Overlay.overlay
        Label { objectName: "cameraSettingsMessage"; text: cameraInfo.info.alertMessage || "" }
        standardButtons: Dialog.Ok
    }

    Dialog {
        id: removeAlert
        objectName: "removeSourceAlert"
        title: qsTr("Remove This Source?")
        modal: true
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Cancel | Dialog.Ok
        onAccepted: sidebar.editor.removeSource(sidebar.pendingRemoval)
    }
    Dialog {
        id: switchAlert
        objectName: "switchPrimaryAlert"
        title: qsTr("Switch Primary Source?")
        modal: true
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Cancel | Dialog.Ok
        onAccepted: sidebar.editor.switchPrimary()
    }
}
