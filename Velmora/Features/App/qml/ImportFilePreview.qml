// The preview of one imported file: a video shows its name (which opens the preview pane), the booking its
// filmer card names and its strip of six thumbnails; an image a small thumbnail, a preview button and its
// name; any other file nothing. "Show in File Manager" in the context menu.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Velmora.Shell

Item {
    id: preview
    property string folderName
    property string fileName
    property bool isVideo
    property bool isImage
    // Asks for the preview pane on this file.
    signal previewRequested()

    property var videoModel: isVideo && App.importSheets ? App.importSheets.videoPreview(folderName, fileName) : null
    implicitWidth: isVideo ? videoColumn.implicitWidth : isImage ? imageRow.implicitWidth : 0
    implicitHeight: isVideo ? videoColumn.implicitHeight : isImage ? imageRow.implicitHeight : 0

    Menu {
        id: finderMenu
        MenuItem {
            text: "Show in File Manager"
            icon.source: App.icon("questionmark.folder")
            onTriggered: App.importSheets.reveal(preview.folderName, preview.fileName)
        }
        MenuItem {
            visible: preview.isVideo
            height: visible ? implicitHeight : 0
            text: "Preview"
            icon.source: App.icon("eye")
            onTriggered: preview.previewRequested()
        }
    }

    ColumnLayout {
        id: videoColumn
        visible: preview.isVideo
        spacing: 5
        RowLayout {
            Button {
                id: nameButton
                objectName: "previewName"
                flat: true
                padding: 2
                text: App.shownText(preview.fileName)
                icon.source: App.icon("eye")
                font.pixelSize: 11
                // A button's own label reads a name that looks like markup as markup (Qt 6.4's crashes on an
                // <img> in it): the file's name is shown by a label of its own, as it is.
                contentItem: RowLayout {
                    spacing: nameButton.spacing
                    IconImage {
                        source: nameButton.icon.source
                        sourceSize: Qt.size(nameButton.icon.width, nameButton.icon.height)
                        color: nameButton.icon.color
                    }
                    Label {
                        objectName: "previewNameText"
                        text: nameButton.text
                        textFormat: Text.PlainText
                        font: nameButton.font
                        color: nameButton.palette.buttonText
                    }
                }
                onClicked: preview.previewRequested()
            }
            Label {
                visible: preview.videoModel !== null && preview.videoModel.bookingName !== ""
                text: ":"
            }
            Label {
                visible: preview.videoModel !== null && preview.videoModel.bookingName !== ""
                text: preview.videoModel ? preview.videoModel.bookingName : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
            }
        }
        ThumbStrip {
            objectName: "thumbStrip"
            preview: preview.videoModel
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: finderMenu.popup()
            }
        }
    }

    RowLayout {
        id: imageRow
        visible: preview.isImage
        anchors.left: parent.left
        anchors.right: parent.right
        Image {
            id: still
            // Decoded asynchronously at the strip's height; a grey cell while it loads, nothing when it cannot.
            visible: status !== Image.Error
            Layout.preferredWidth: 124
            Layout.preferredHeight: 70
            asynchronous: true
            fillMode: Image.Stretch
            sourceSize.height: 70
            source: preview.isImage && App.importSheets ? App.importSheets.fileUrl(preview.folderName, preview.fileName) : ""
            Rectangle {
                anchors.fill: parent
                visible: still.status === Image.Loading
                color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
            }
        }
        ToolButton {
            objectName: "imagePreviewButton"
            icon.source: App.icon("eye")
            icon.color: palette.highlight
            display: AbstractButton.IconOnly
            text: "Preview"
            onClicked: preview.previewRequested()
        }
        Label {
            text: App.shownText(preview.fileName)
            textFormat: Text.PlainText
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
    }
    MouseArea {
        anchors.fill: imageRow
        visible: preview.isImage
        acceptedButtons: Qt.RightButton
        onClicked: finderMenu.popup()
    }
}
