// The thumbnail previews sheet: each render type's headline with the poster photo suggested for it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Dialog {
    id: sheet
    objectName: "thumbnailPreviews"
    readonly property var model: App.reviewColumn.thumbnailPreviews
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 600, 600)
    height: Math.min(parent ? parent.height - 40 : 800, 800)
    visible: model !== null
    closePolicy: Popup.CloseOnEscape
    onClosed: App.reviewColumn.closeThumbnailPreviews()
    header: RowLayout {
        Label { text: qsTr("Thumbnail Previews"); font.bold: true; Layout.margins: 10 }
        Item { Layout.fillWidth: true }
        CloseButton { onClicked: sheet.close() }
    }
    ScrollView {
        anchors.fill: parent
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        ColumnLayout {
            width: sheet.availableWidth
            Repeater {
                model: sheet.model ? sheet.model.rows : []
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "thumbnailPreview_" + index
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    Label { text: modelData.title }
                    // Where the picture would stand, so that staff see the render has none rather than a gap.
                    Label {
                        objectName: "thumbnailPreviewNone_" + index
                        visible: modelData.image === ""
                        Layout.preferredWidth: 200
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("none yet")
                        color: palette.placeholderText
                    }
                    Image {
                        objectName: "thumbnailPreviewPicture_" + index
                        visible: modelData.image !== ""
                        Layout.preferredWidth: 200
                        Layout.preferredHeight: status === Image.Ready ? 200 * implicitHeight / Math.max(1, implicitWidth) : 112
                        asynchronous: true
                        fillMode: Image.PreserveAspectFit
                        source: modelData.image
                        Image {
                            anchors.fill: parent
                            visible: parent.status === Image.Error
                            source: visible ? App.icon("thumb") : ""
                            fillMode: Image.PreserveAspectCrop
                        }
                    }
                }
            }
        }
    }
}
