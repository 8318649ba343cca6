// One camera source of the Edit sidebar: its camera picker with "Switch Primary Source" (the first of several
// sources) or "Remove" (the others); its clips (select to edit, drag a row onto another to move it; the selected
// row is scrolled wholly into view); "Add File" at the end, and a chevron in a band of its own under the rows while
// that end lies below them. Locked jumps only browse.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Item {
    id: sourceList
    property ProjectEditorVM editor
    // The source's sidebar row, with its clips' rows under "clips".
    property var entry: ({})
    property bool locked: false
    readonly property int source: entry.source !== undefined ? entry.source : -1
    readonly property bool showMoreIndicator: !rows.endInView
    signal switchPrimaryRequested()
    signal removeRequested()
    signal addFileRequested()
    signal showSourceRequested(int clip)
    objectName: "sourceList" + source
    clip: true

    RowLayout {
        id: header
        objectName: "sourceHeader" + sourceList.source
        enabled: !sourceList.locked
        // The buttons' own pictures do not grey out when disabled.
        opacity: enabled ? 1 : 0.5
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 12
        spacing: 4
        ComboBox {
            id: cameraPicker
            objectName: "cameraPicker" + sourceList.source
            Layout.fillWidth: true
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
            currentIndex: sourceList.entry.cameraType !== undefined ? sourceList.entry.cameraType : 0
            onActivated: index => sourceList.editor.setSourceCameraType(sourceList.source, index)
        }
        ToolButton {
            objectName: "switchPrimarySource"
            visible: sourceList.entry.canSwitchPrimary === true
            display: AbstractButton.IconOnly
            text: qsTr("Switch Primary Source")
            icon.source: App.icon("arrow.down.circle")
            ToolTip.visible: hovered && visible
            ToolTip.text: qsTr("Switch Primary Source")
            onClicked: sourceList.switchPrimaryRequested()
        }
        ToolButton {
            objectName: "removeSource" + sourceList.source
            visible: sourceList.entry.canRemove === true
            display: AbstractButton.IconOnly
            text: qsTr("Remove")
            icon.source: App.icon("x.circle")
            onClicked: sourceList.removeRequested()
        }
    }

    ListView {
        id: rows
        objectName: "editorSidebarList" + sourceList.source
        // The end of the list ("Add File") has been scrolled into view.
        readonly property bool endInView: footerItem === null || footerItem.y < contentY + height
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 10
        // The chevron's band: it is drawn over no row.
        anchors.bottomMargin: moreRows.size + 4
        clip: true
        spacing: 3
        boundsBehavior: Flickable.StopAtBounds
        readonly property var clipRows: sourceList.entry.clips || []
        // By count, so that the rows stay (with the scroll position) while their clips change.
        model: clipRows.length
        // The selected row whole, also once it grows a line ("File is Missing!", "Corrupt").
        readonly property int selectedRow: clipRows.findIndex(row => row.selected === true)
        function showSelectedRow() {
            if (selectedRow >= 0)
                positionViewAtIndex(selectedRow, ListView.Contain)
        }
        onSelectedRowChanged: Qt.callLater(showSelectedRow)
        onHeightChanged: Qt.callLater(showSelectedRow)
        ScrollBar.vertical: ScrollBar { policy: rows.contentHeight > rows.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
        delegate: ClipRow {
            required property int index
            objectName: "clipRow" + sourceList.source + "_" + index
            width: ListView.view.width - 12
            height: implicitHeight
            row: index < rows.clipRows.length ? rows.clipRows[index] : ({})
            locked: sourceList.locked
            canReorder: row.canReorder === true
            onSelect: sourceList.editor.selectClip(sourceList.source, index)
            onMoved: from => sourceList.editor.moveClip(sourceList.source, from, index)
            onDuplicate: sourceList.editor.duplicateClip(sourceList.source, index)
            onRemove: sourceList.editor.removeClip(sourceList.source, index)
            onShowSource: sourceList.showSourceRequested(index)
            onHeightChanged: if (selected) Qt.callLater(rows.showSelectedRow)
        }
        footer: Item {
            width: rows.width - 12
            height: addFile.implicitHeight + 5
            Button {
                id: addFile
                objectName: "addFile" + sourceList.source
                enabled: !sourceList.locked
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                flat: true
                text: qsTr("Add File")
                icon.source: App.icon("plus.circle")
                onClicked: sourceList.addFileRequested()
            }
        }
    }

    // More rows below: fades in and out as the end of the list leaves and enters the view.
    SymbolIcon {
        id: moreRows
        objectName: "moreRowsIndicator" + sourceList.source
        symbol: "chevron.down.circle.fill"
        size: 20
        anchors.horizontalCenter: rows.horizontalCenter
        anchors.bottom: parent.bottom
        opacity: sourceList.showMoreIndicator ? 0.5 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    }
}
