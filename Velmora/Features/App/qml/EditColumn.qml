// The Edit column of the project the window shows: the toolbar (Reset Jump, Re-Generate, Favourite, Review,
// Close), the sidebar of sources and clips, and the clip editor of the clip on display.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Item {
    id: column
    objectName: "editColumn"
    readonly property ProjectEditorVM editor: App.mainWindowVM.projectEditor
    readonly property bool locked: editor ? editor.locked : false

    function showFirstClip() {
        if (editor) {
            editor.selectDefaultClip()
            editor.showRequestedItem()
        }
    }
    onEditorChanged: showFirstClip()
    Component.onCompleted: showFirstClip()

    Connections {
        target: column.editor
        function onFullResetConfirmationNeeded() { fullResetAlert.open() }
    }
    Dialog {
        id: fullResetAlert
        objectName: "fullResetAlert"
        title: qsTr("Full Reset This Jump?")
        modal: true
        contentWidth: 440
        anchors.centerIn: Overlay.overlay
        Label {
            objectName: "fullResetQuestion"
            text: column.editor ? column.editor.fullResetQuestion : ""
            wrapMode: Text.Wrap
            width: 440
        }
        footer: DialogButtonBox {
            Button { text: qsTr("Full Reset"); DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole }
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            onClicked: button => {
                if (button.DialogButtonBox.buttonRole === DialogButtonBox.DestructiveRole)
                    column.editor.startFullReset(true)
                fullResetAlert.close()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        RowLayout {
            objectName: "editToolbar"
            Layout.fillWidth: true
            Label {
                text: App.mainWindowVM.title
                textFormat: Text.PlainText
                font.pointSize: 14
                Layout.fillWidth: true
                // A long name shrinks before it is cut.
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: 9
                elide: Text.ElideRight
            }
            Button {
                objectName: "editReset"
                text: qsTr("Reset Jump")
                icon.source: App.icon("brain")
                enabled: !column.locked
                ToolTip.visible: hovered && visible
                ToolTip.text: qsTr("Reset the entire Jump")
                onClicked: column.editor.resetJump()
            }
            Button {
                objectName: "editGenerate"
                text: qsTr("Re-Generate")
                icon.source: App.icon("flame.fill")
                enabled: !column.locked
                ToolTip.visible: hovered && visible
                ToolTip.text: qsTr("Generate the videos & photos with current settings")
                onClicked: column.editor.regenerate()
            }
            DetailFavouriteButton {}
            Button {
                objectName: "editReview"
                text: qsTr("Review")
                icon.source: App.icon("eye")
                ToolTip.visible: hovered && visible
                ToolTip.text: qsTr("Review window")
                onClicked: App.mainWindowVM.showReviewOfEditor(column.editor)
            }
            Button {
                objectName: "editClose"
                text: qsTr("Close")
                icon.source: App.icon("x.circle")
                ToolTip.visible: hovered && visible
                ToolTip.text: qsTr("Close the Edit view")
                onClicked: App.mainWindowVM.showInfo()
            }
        }

        Label {
            objectName: "editRefusal"
            visible: column.editor !== null && column.editor.refusal !== ""
            text: column.editor ? column.editor.refusal : ""
            color: "red"
        }

        SplitView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            EditorSidebar {
                SplitView.preferredWidth: column.editor ? column.editor.idealListWidth : 200
                SplitView.minimumWidth: column.editor ? column.editor.minListWidth : 180
                SplitView.maximumWidth: column.editor ? column.editor.maxListWidth : 300
                editor: column.editor
            }
            Item {
                SplitView.fillWidth: true
                Label {
                    anchors.centerIn: parent
                    visible: column.editor === null || column.editor.clipEditor === null
                    text: qsTr("Nothing to edit...")
                }
                ClipEditorView {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    visible: column.editor !== null && column.editor.clipEditor !== null
                    editor: column.editor
                }
            }
        }
    }
}
