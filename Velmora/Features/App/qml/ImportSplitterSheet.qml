// The sheet in which staff split one import folder into jumps: the files in camera order with the split
// markers, a selection button, the preview and a drag handle per row, the split button between rows, and the
// toolbar (All, None, Reset, Discard, Make Jumps or Skip Files). Shown while the import list holds a folder
// for the splitter; its close button and Escape let the folder go unchanged.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Popup {
    id: sheet
    objectName: "importSplitter"
    property ImportSplitterRows rows
    readonly property color yellow: Qt.rgba(1, 212 / 255, 0, 1)
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.max(800, Math.min(Overlay.overlay ? Overlay.overlay.width - 40 : 1000, 1000))
    height: Math.max(600, Math.min(Overlay.overlay ? Overlay.overlay.height - 40 : 1000, 1000))
    padding: 0
    // Escape lets the folder go unchanged, as the close button does; a click outside does nothing. Escape
    // reaches a popup only while it has the focus.
    closePolicy: Popup.CloseOnEscape
    focus: true
    onClosed: if (rows !== null) App.importSheets.closeSplitter()
    onRowsChanged: rows !== null ? open() : close()
    Component.onCompleted: if (rows !== null) open()

    PreviewPane { id: previewPane }

    // Discarding asks first; the files stay in the picker of earlier imports.
    component DiscardButton: ConfirmButton {
        text: "Discard"
        icon.source: App.icon("xmark.bin")
        enabled: sheet.rows !== null && !sheet.rows.processing
        confirmTitle: "Discard Files?"
        confirmMessage: "They will still be available in 'Previous Imports'."
        confirmButtonText: "Discard"
        onConfirmed: if (sheet.rows) sheet.rows.discard()
    }

    component CircleButton: AbstractButton {
        id: circle
        property string symbol
        property int pad: 5
        implicitWidth: 22 + 2 * pad
        implicitHeight: 22 + 2 * pad
        background: Rectangle { radius: width / 2; color: palette.button }
        contentItem: Item { SymbolIcon { anchors.centerIn: parent; symbol: circle.symbol; size: 22 } }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The header bar.
        Pane {
            Layout.fillWidth: true
            background: Rectangle { color: palette.alternateBase }
            RowLayout {
                anchors.fill: parent
                ColumnLayout {
                    spacing: 10
                    Label { text: "Please split into separate jumps as needed"; font.pixelSize: 22 }
                    RowLayout {
                        Label { text: "Use the" }
                        SymbolIcon { symbol: "arrowtriangle.left.and.line.vertical.and.arrowtriangle.right"; rotation: 90 }
                        Label { text: "buttons to separate jumps" }
                        Item { visible: sheet.rows !== null && sheet.rows.isOldImport; implicitWidth: 50 }
                        Label { visible: sheet.rows !== null && sheet.rows.isOldImport; text: "Don't need these clips?" }
                        DiscardButton { objectName: "headerDiscard"; visible: sheet.rows !== null && sheet.rows.isOldImport }
                    }
                }
                Item { Layout.fillWidth: true }
                CloseButton {
                    objectName: "closeSplitter"
                    onClicked: App.importSheets.closeSplitter()
                }
            }
        }

        ListView {
            id: list
            objectName: "splitterList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.rows
            spacing: 4
            property int dragFrom: -1
            delegate: Rectangle {
                id: rowItem
                objectName: "splitterRow_" + index
                required property int index
                required property string fileName
                required property string folderName
                required property bool isVideo
                required property bool isImage
                required property bool selected
                required property bool startsNewJump
                required property bool showsSplitButton
                width: ListView.view.width
                height: rowColumn.implicitHeight + 6
                color: selected ? palette.highlight : "transparent"
                Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }

                ColumnLayout {
                    id: rowColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 3
                    spacing: 0

                    // The split marker above a row that begins a jump.
                    Rectangle {
                        objectName: "splitMarker_" + rowItem.index
                        visible: rowItem.startsNewJump
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        Layout.bottomMargin: 6
                        implicitHeight: visible ? 22 + 20 : 0
                        radius: 5
                        color: "white"
                        Rectangle {
                            anchors.fill: parent
                            radius: 5
                            color: Qt.rgba(sheet.yellow.r, sheet.yellow.g, sheet.yellow.b, 0.6)
                            border.color: sheet.yellow
                            border.width: 3
                        }
                        SymbolIcon { anchors.centerIn: parent; symbol: "arrow.up.and.down"; size: 22 }
                        ToolButton {
                            objectName: "removeSplit_" + rowItem.index
                            anchors.right: parent.right
                            anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            icon.source: App.icon("x.circle")
                            display: AbstractButton.IconOnly
                            text: "close"
                            onClicked: sheet.rows.setSplit(rowItem.index, false)
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: fileRow.implicitHeight + 8
                        radius: 10
                        color: palette.window
                        RowLayout {
                            id: fileRow
                            anchors.fill: parent
                            anchors.margins: 4
                            spacing: 10
                            Item {
                                Layout.fillHeight: true
                                Layout.leftMargin: 2
                                implicitWidth: selectButton.implicitWidth
                                implicitHeight: selectButton.implicitHeight
                                CircleButton {
                                    id: selectButton
                                    objectName: "selectRow_" + rowItem.index
                                    anchors.verticalCenter: parent.verticalCenter
                                    symbol: rowItem.selected ? "checkmark.square" : "square"
                                    onClicked: sheet.rows.toggle(rowItem.index, false)
                                }
                            }
                            Item {
                                Layout.fillWidth: true
                                implicitHeight: filePreview.implicitHeight + 2
                                MouseArea {
                                    objectName: "rowFile_" + rowItem.index
                                    anchors.fill: parent
                                    onClicked: (mouse) => sheet.rows.toggle(rowItem.index, (mouse.modifiers & Qt.ShiftModifier) !== 0)
                                }
                                ImportFilePreview {
                                    id: filePreview
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    folderName: rowItem.folderName
                                    fileName: rowItem.fileName
                                    isVideo: rowItem.isVideo
                                    isImage: rowItem.isImage
                                    onPreviewRequested: previewPane.show(rowItem.folderName, rowItem.fileName, rowItem.isVideo)
                                }
                            }
                            SymbolIcon {
                                objectName: "dragHandle_" + rowItem.index
                                symbol: "line.3.horizontal"
                                size: 24
                                Layout.rightMargin: 8
                                MouseArea {
                                    anchors.fill: parent
                                    anchors.margins: -6
                                    cursorShape: Qt.SizeVerCursor
                                    preventStealing: true
                                    onPressed: list.dragFrom = rowItem.index
                                    onReleased: (mouse) => {
                                        const p = mapToItem(list.contentItem, mouse.x, mouse.y)
                                        const target = list.indexAt(10, p.y)
                                        if (list.dragFrom >= 0 && target >= 0 && target !== list.dragFrom)
                                            sheet.rows.move(list.dragFrom, target > list.dragFrom ? target + 1 : target)
                                        list.dragFrom = -1
                                    }
                                }
                            }
                        }
                    }
                }

                // The split button sits on the boundary to the row above, over the selection column.
                AbstractButton {
                    objectName: "splitRow_" + rowItem.index
                    visible: rowItem.showsSplitButton
                    x: 6
                    y: -12
                    z: 2
                    implicitWidth: 22 + 14
                    implicitHeight: 22 + 14
                    background: Rectangle { radius: width / 2; color: palette.button; border.color: "gray"; border.width: 1 }
                    contentItem: Item { SymbolIcon { anchors.centerIn: parent; symbol: "rectangle.arrowtriangle.2.outward"; size: 22 } }
                    onClicked: sheet.rows.setSplit(rowItem.index, true)
                }
            }
        }

        // The toolbar.
        ToolBar {
            Layout.fillWidth: true
            RowLayout {
                anchors.fill: parent
                anchors.margins: 4
                Button {
                    objectName: "selectAllRows"
                    text: "All"
                    icon.source: App.icon("checkmark.square")
                    enabled: sheet.rows !== null && !sheet.rows.processing
                    onClicked: sheet.rows.selectAll()
                }
                Button {
                    objectName: "selectNoRows"
                    text: "None"
                    icon.source: App.icon("square")
                    enabled: sheet.rows !== null && !sheet.rows.processing
                    onClicked: sheet.rows.selectNone()
                }
                Button {
                    objectName: "resetSplit"
                    text: "Reset"
                    icon.source: App.icon("arrow.counterclockwise.circle")
                    enabled: sheet.rows !== null && !sheet.rows.processing
                    onClicked: sheet.rows.reset()
                }
                Item { Layout.fillWidth: true }
                DiscardButton { objectName: "toolbarDiscard"; visible: sheet.rows !== null && sheet.rows.anySelected }
                Button {
                    id: confirm
                    objectName: "makeJumps"
                    text: sheet.rows ? sheet.rows.confirmTitle : ""
                    icon.source: App.icon("face.smiling")
                    highlighted: true
                    enabled: sheet.rows !== null && !sheet.rows.processing
                    onClicked: sheet.rows.makeJumps()
                }
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+Return"
        enabled: sheet.opened && confirm.enabled
        onActivated: sheet.rows.makeJumps()
    }
}
