// The Edit column's sidebar: each camera source with its camera picker and, on the first of several, "Switch
// Primary Source" or, on the others, "Remove"; then its clips (select to edit, drag a row onto another to move it)
// and "Add File"; "Re-Sort" and the camera of the displayed clip below. Locked jumps only browse.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Velmora.Shell

ColumnLayout {
    id: sidebar
    property ProjectEditorVM editor
    readonly property bool locked: editor ? editor.locked : false
    property int pendingSource: -1
    property int pendingClip: -1
    spacing: 6

    ListView {
        id: list
        objectName: "editorSidebarList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 3
        model: sidebar.editor ? sidebar.editor.sidebarRows : []
        ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
        delegate: Item {
            id: rowItem
            required property var modelData
            required property int index
            readonly property var row: modelData
            // The "Add File" row closes a source's list: after its last clip, or after its header when it has none.
            readonly property bool endsSource: {
                const rows = ListView.view ? ListView.view.model : []
                const next = index + 1 < rows.length ? rows[index + 1] : null
                return next === null || next.kind === "source"
            }
            width: ListView.view.width - 12
            height: (row.kind === "source" ? sourceLayout.implicitHeight + 4 : clipItem.implicitHeight) + (endsSource ? addFile.implicitHeight + 8 : 0)

            RowLayout {
                id: sourceLayout
                visible: rowItem.row.kind === "source"
                enabled: !sidebar.locked
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.topMargin: 4
                spacing: 4
                ComboBox {
                    id: cameraPicker
                    objectName: "cameraPicker" + rowItem.row.source
                    Layout.fillWidth: true
                    Layout.minimumWidth: 120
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
                    onActivated: index => sidebar.editor.setSourceCameraType(rowItem.row.source, index)
                }
                ToolButton {
                    objectName: "switchPrimarySource"
                    visible: rowItem.row.canSwitchPrimary === true
                    display: AbstractButton.IconOnly
                    text: qsTr("Switch Primary Source")
                    icon.source: App.icon("arrow.down.circle")
                    ToolTip.visible: hovered && visible
                    ToolTip.text: qsTr("Switch Primary Source")
                    onClicked: switchAlert.open()
                }
                ToolButton {
                    objectName: "removeSource" + rowItem.row.source
                    visible: rowItem.row.canRemove === true
                    display: AbstractButton.IconOnly
                    text: qsTr("Remove")
                    icon.source: App.icon("x.circle")
                    onClicked: {
                        sidebar.pendingSource = rowItem.row.source
                        removeAlert.open()
                    }
                }
            }

            ClipRow {
                id: clipItem
                visible: rowItem.row.kind === "clip"
                objectName: visible ? "clipRow" + rowItem.row.source + "_" + rowItem.row.clip : ""
                anchors.left: parent.left
                anchors.right: parent.right
                height: implicitHeight
                row: rowItem.row
                locked: sidebar.locked
                canReorder: rowItem.row.canReorder === true
                onSelect: sidebar.editor.selectClip(rowItem.row.source, rowItem.row.clip)
                onMoved: from => sidebar.editor.moveClip(rowItem.row.source, from, rowItem.row.clip)
                onDuplicate: sidebar.editor.duplicateClip(rowItem.row.source, rowItem.row.clip)
                onRemove: sidebar.editor.removeClip(rowItem.row.source, rowItem.row.clip)
                onShowSource: {
                    sidebar.pendingSource = rowItem.row.source
                    sidebar.pendingClip = rowItem.row.clip
                    showSourceAlert.open()
                }
            }

            Button {
                id: addFile
                objectName: "addFile" + rowItem.row.source
                visible: rowItem.endsSource
                enabled: !sidebar.locked
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                flat: true
                text: qsTr("Add File")
                icon.source: App.icon("plus.circle")
                onClicked: {
                    sidebar.pendingSource = rowItem.row.source
                    addFileChoice.open()
                }
            }
        }
    }

    Button {
        objectName: "resortClips"
        visible: sidebar.editor !== null && sidebar.editor.canResort
        enabled: !sidebar.locked
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Re-Sort")
        icon.source: App.icon("arrow.up.and.down.square")
        ToolTip.visible: hovered && visible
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
                        ToolTip.visible: hovered.hovered && visible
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
        Label { text: qsTr("This will remove this entire set of clips from the project.") }
        standardButtons: Dialog.Cancel | Dialog.Ok
        onAccepted: sidebar.editor.removeSource(sidebar.pendingSource)
    }
    Dialog {
        id: switchAlert
        objectName: "switchPrimaryAlert"
        title: qsTr("Switch Primary Source?")
        modal: true
        anchors.centerIn: Overlay.overlay
        Label { text: qsTr("Use the other source for 'tell the story' clips.") }
        standardButtons: Dialog.Cancel | Dialog.Ok
        onAccepted: sidebar.editor.switchPrimary()
    }
    Dialog {
        id: showSourceAlert
        objectName: "showSourceAlert"
        title: qsTr("Show Source File?")
        modal: true
        anchors.centerIn: Overlay.overlay
        Label { text: qsTr("Warning: DO NOT Delete or move the file!\n\n(Copying it elsewhere is fine)") }
        footer: DialogButtonBox {
            Button {
                objectName: "showSourceConfirm"
                text: qsTr("Show")
                palette.buttonText: "red"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            }
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            onClicked: button => {
                if (button.DialogButtonBox.buttonRole === DialogButtonBox.DestructiveRole)
                    sidebar.editor.showClipSource(sidebar.pendingSource, sidebar.pendingClip)
                showSourceAlert.close()
            }
        }
    }
    Connections {
        target: sidebar.editor
        function onRevealRequested(path) { App.revealFile(path) }
    }

    // "Add File": camera files from disk (copied into the jump's import folder) or files of earlier imports.
    Dialog {
        id: addFileChoice
        objectName: "addFileChoice"
        title: qsTr("Add which files?")
        modal: true
        anchors.centerIn: Overlay.overlay
        footer: DialogButtonBox {
            Button {
                objectName: "addFileFromFiles"
                text: qsTr("From Files")
                onClicked: { addFileChoice.close(); sidebar.openAddFileDialog() }
            }
            Button {
                objectName: "addFileFromPrevious"
                text: qsTr("From Previous Imports")
                onClicked: { addFileChoice.close(); sidebar.editor.openAddFilePicker(sidebar.pendingSource) }
            }
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }
    // The file chooser is drawn by Qt Quick from modules of its own; without them it cannot be made (and opening
    // it would end the application), so that is tried first and told as the import does.
    function openAddFileDialog() {
        try {
            Qt.createQmlObject("import Qt.labs.folderlistmodel\nFolderListModel {}", sidebar, "fileChooserCheck").destroy()
        } catch (error) {
            App.fileChooserFailed(error.qmlErrors && error.qmlErrors.length > 0 ? error.qmlErrors[0].message : String(error))
            return
        }
        addFileDialog.open()
    }
    FileDialog {
        id: addFileDialog
        objectName: "addFileDialog"
        title: qsTr("Add File")
        fileMode: FileDialog.OpenFiles
        nameFilters: [qsTr("Movies (*.mp4 *.MP4 *.mov *.MOV)")]
        onAccepted: sidebar.editor.addFilesFromDisk(sidebar.pendingSource,
                                                    selectedFiles.length > 0 ? selectedFiles : [selectedFile])
    }
    ImportPickerSheetView { picker: sidebar.editor ? sidebar.editor.addFilePicker : null }
}
