// The Edit column's sidebar: a list per camera source (MediaSourceList), "Re-Sort" and the camera of the
// displayed clip below them, and the questions the lists ask. Locked jumps only browse.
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

    // One list per source, stacked in a scrolling area: the first list takes two shares of the visible height,
    // every other list one.
    Flickable {
        id: scroller
        objectName: "editorSidebarScroll"
        readonly property var sources: sidebar.editor ? sidebar.editor.sidebarSources : []
        readonly property var heights: sidebar.editor ? sidebar.editor.listHeights(sources.length, height) : []
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        contentWidth: width
        contentHeight: stack.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Column {
            id: stack
            width: Math.max(scroller.width, sidebar.editor ? sidebar.editor.minListWidth : 0)
            spacing: sidebar.editor ? sidebar.editor.rowSpacing : 0
            // By count, so that a list (and its scroll position) stays while its source's rows change.
            Repeater {
                model: scroller.sources.length
                MediaSourceList {
                    required property int index
                    width: stack.width
                    height: index < scroller.heights.length ? scroller.heights[index] : 0
                    editor: sidebar.editor
                    entry: index < scroller.sources.length ? scroller.sources[index] : ({})
                    locked: sidebar.locked
                    onSwitchPrimaryRequested: switchAlert.open()
                    onRemoveRequested: {
                        sidebar.pendingSource = source
                        removeAlert.open()
                    }
                    onAddFileRequested: {
                        sidebar.pendingSource = source
                        addFileChoice.open()
                    }
                    onShowSourceRequested: clip => {
                        sidebar.pendingSource = source
                        sidebar.pendingClip = clip
                        showSourceAlert.open()
                    }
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
        // Shown for the pointer over the button itself: bound to the control's hover, the tip came up as the
        // button appeared after a drag, the pointer on the rows.
        ToolTip.visible: resortHover.hovered && visible
        ToolTip.text: qsTr("Put the clips back in recording order")
        onClicked: sidebar.editor.resort()
        HoverHandler { id: resortHover }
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
                    Label { textFormat: Text.PlainText; text: cameraInfo.info.model || "" }
                }
                RowLayout {
                    visible: cameraInfo.info.display !== ""
                    SymbolIcon { symbol: "info.circle"; size: 16 }
                    Label {
                        objectName: "cameraInfoDisplay"
                        text: cameraInfo.info.display || ""
                        textFormat: Text.PlainText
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
        // A width of its own: sized by its message, its title and its single button, which follow its width,
        // the alert went round a binding loop each time the displayed clip's camera changed.
        width: Math.min(480, Overlay.overlay ? Overlay.overlay.width - 40 : 480)
        Label {
            objectName: "cameraSettingsMessage"
            width: parent.width
            wrapMode: Text.Wrap
            text: cameraInfo.info.alertMessage || ""
        }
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
