// The key-point overview over a render tab: title, the hint for the row under the pointer, and one strip of
// frames per key moment (the large ones framed green) with "Adjust", which opens the clip in the editor.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Rectangle {
    id: overview
    objectName: "keyPointOverview"
    property var model: null
    radius: 10
    color: Qt.rgba(0.1, 0.1, 0.1, 0.55)
    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 24

    ColumnLayout {
        id: content
        anchors.centerIn: parent
        spacing: -2
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Check Exit, Opening, Landing")
            color: "white"
            font.pointSize: 18
        }
        Label {
            objectName: "keyPointHint"
            Layout.alignment: Qt.AlignHCenter
            topPadding: 6
            bottomPadding: 6
            text: overview.model ? overview.model.hint : ""
            color: "white"
            font.pointSize: 13
        }
        Repeater {
            model: overview.model ? overview.model.rows : []
            delegate: Item {
                id: rowItem
                required property var modelData
                required property int index
                objectName: "keyPointRow_" + index
                implicitWidth: modelData.hasClip ? strip.implicitWidth : noClip.implicitWidth
                implicitHeight: (modelData.hasClip ? strip.implicitHeight : noClip.implicitHeight) + 10
                Layout.alignment: Qt.AlignHCenter
                HoverHandler {
                    onHoveredChanged: overview.model.hoverType = hovered ? rowItem.modelData.type : -1
                }
                Label {
                    id: noClip
                    visible: !rowItem.modelData.hasClip
                    text: rowItem.modelData.noClipText
                    color: "white"
                }
                Row {
                    id: strip
                    visible: rowItem.modelData.hasClip
                    Repeater {
                        model: rowItem.modelData.frames
                        delegate: Item {
                            required property var modelData
                            readonly property bool large: modelData.large
                            readonly property bool portrait: rowItem.modelData.portrait === true
                            width: (portrait ? 9 / 16 : 16 / 9) * height
                            height: large ? 100 : 70
                            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                            opacity: modelData.present ? 1 : 0
                            Image {
                                anchors.fill: parent
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
                                source: modelData.source
                            }
                            Rectangle {
                                anchors.fill: parent
                                color: "transparent"
                                border.color: large ? "green" : "grey"
                                border.width: large ? 2 : 1
                            }
                            Label {
                                visible: modelData.caption !== ""
                                x: 3; y: 3
                                text: modelData.caption
                                font.bold: true
                                leftPadding: 2; rightPadding: 2
                                background: Rectangle { radius: 2; color: palette.window }
                            }
                        }
                    }
                }
                Button {
                    objectName: "keyPointAdjust_" + rowItem.index
                    visible: rowItem.modelData.hasClip
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 10
                    text: qsTr("Adjust")
                    highlighted: true
                    onClicked: overview.model.adjust(rowItem.index)
                }
            }
        }
    }
}
