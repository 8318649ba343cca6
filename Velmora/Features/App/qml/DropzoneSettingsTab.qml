// The Dropzone tab: the dropzone's record read-only with its logos and clips, "Reload" and "Sign Out".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Item {
    id: tab
    property var vm: null

    ScrollView {
        anchors.fill: parent
        anchors.bottomMargin: 48
        contentWidth: availableWidth
        ColumnLayout {
            width: tab.width
            spacing: 10
            Label { text: qsTr("Dropzone Info"); font.bold: true; topPadding: 5; bottomPadding: 5 }
            Label {
                font.pointSize: 8
                textFormat: Text.StyledText
                text: tab.vm ? tab.vm.managementNote : ""
                onLinkActivated: (link) => Qt.openUrlExternally(link)
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: palette.mid }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 10
                    Repeater {
                        model: tab.vm ? tab.vm.rows : []
                        PreferenceLabeledContent { Layout.fillWidth: true; title: modelData.title; value: modelData.value }
                    }
                    Repeater {
                        model: tab.vm ? [{ title: qsTr("Logo"), url: tab.vm.logoUrl },
                                         { title: qsTr("Small Logo"), url: tab.vm.smallLogoUrl },
                                         { title: qsTr("Outro Logo"), url: tab.vm.outroLogoUrl }] : []
                        PreferenceLabeledContent {
                            Layout.fillWidth: true
                            title: modelData.title
                            value: qsTr("No image set")
                            Image {
                                visible: modelData.url.length > 0
                                source: modelData.url
                                width: visible ? 100 : 0
                                height: visible ? 60 : 0
                                fillMode: Image.PreserveAspectFit
                            }
                            Label { visible: modelData.url.length === 0; text: qsTr("No image set") }
                        }
                    }
                }
                Rectangle { Layout.fillHeight: true; width: 1; color: palette.mid }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    SettingsSection {
                        header: qsTr("Intro Video")
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.minimumHeight: 100
                            ClipBox { clip: tab.vm ? tab.vm.clips[0] : null }
                            Item { Layout.fillWidth: true }
                            ClipBox { clip: tab.vm ? tab.vm.clips[1] : null }
                        }
                    }
                    SettingsSection {
                        header: qsTr("Outro Video")
                        ClipBox { Layout.minimumHeight: 100; clip: tab.vm ? tab.vm.clips[2] : null }
                    }
                }
            }
        }
    }

    component ClipBox: Rectangle {
        property var clip: null
        // 150 points high, 16:9 (9:16 for the portrait intro).
        implicitHeight: 150
        implicitWidth: clip && clip.portrait ? 150 * 1080 / 1920 : 150 * 1920 / 1080
        color: clip && clip.url.length > 0 ? "black" : "transparent"
        border.color: palette.mid
        Label {
            anchors.fill: parent
            anchors.margins: 4
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            color: parent.clip && parent.clip.url.length > 0 ? "white" : palette.text
            text: parent.clip ? parent.clip.text : ""
        }
        MouseArea {
            anchors.fill: parent
            enabled: parent.clip && parent.clip.url.length > 0
            onClicked: Qt.openUrlExternally(parent.clip.url)
        }
    }

    // Before the first record arrives.
    Rectangle {
        anchors.fill: parent
        visible: tab.vm && tab.vm.waitingForInfo
        color: palette.window
        Label {
            objectName: "dropzoneWaiting"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 40)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            // A failed download is said, not waited on for ever; Reload tries again.
            text: tab.vm && tab.vm.downloadFailure !== "" ? tab.vm.downloadFailure + "\n" + qsTr("Press Reload to try again.")
                                                          : qsTr("Waiting for dropzone info...")
        }
    }
    Button {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        text: qsTr("Reload")
        enabled: tab.vm && tab.vm.canReload
        onClicked: tab.vm.reload()
    }
    // While loading: above the content and "Reload", below "Sign Out".
    Rectangle {
        anchors.fill: parent
        visible: tab.vm && tab.vm.loading
        color: palette.window
        MouseArea { anchors.fill: parent }
        RowLayout {
            anchors.centerIn: parent
            Label { text: qsTr("Loading") }
            BusyIndicator { running: parent.visible }
        }
    }
    ConfirmButton {
        objectName: "signOutButton"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        text: qsTr("Sign Out")
        confirmTitle: qsTr("Sign Out?")
        confirmMessage: qsTr("Are you sure you want to sign out?") + "\n" + qsTr("This completely disconnects you from Velmora")
                        + "\n" + qsTr("You can't do much until you sign in again!")
        confirmButtonText: qsTr("Sign Out")
        onConfirmed: tab.vm.signOut()
    }
}
