// The sign-in gate: covers the window while no API key is stored and slides away once one is.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Item {
    id: gate
    property bool shown: false
    // Slides in from the bottom edge and out again; no slide for the state the window opens in.
    property bool slides: false
    // 0 covers the window, 1 is below its bottom edge.
    property real offset: shown ? 0 : 1
    visible: offset < 1
    y: offset * height
    Behavior on offset { enabled: gate.slides; NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }
    Timer { interval: 0; running: true; onTriggered: gate.slides = true }

    // The sky behind the sign-in box, cropped to fill the window.
    Image {
        objectName: "loginClouds"
        anchors.fill: parent
        source: App.icon("clouds")
        sourceSize.width: Math.max(width, height * 1.6)
        sourceSize.height: Math.max(height, width / 1.6)
        fillMode: Image.PreserveAspectCrop
    }
    MouseArea { anchors.fill: parent }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, box.implicitWidth + 40)
        height: box.implicitHeight + 40
        radius: 10
        color: palette.window
        ColumnLayout {
            id: box
            anchors.centerIn: parent
            spacing: 20
            Label { Layout.alignment: Qt.AlignHCenter; text: qsTr("Please Log In"); font.pointSize: 20 }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("The account owner can generate an 'App Token' on ") + App.siteName
                font.pointSize: 8
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "<a href=\"x\">" + qsTr("Manage 'App Tokens' (account owner only)") + "</a>"
                onLinkActivated: App.openTokenPage()
            }
            TextField {
                id: key
                objectName: "apiKeyField"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 420
                Layout.maximumWidth: 500
                placeholderText: qsTr("Enter your 'App Token'")
                echoMode: TextInput.Password
                onAccepted: App.loginGate.login(text)
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Login")
                onClicked: App.loginGate.login(key.text)
            }
        }
    }
    onShownChanged: if (shown) key.text = ""
}
