// The Video Server tab: the local media server's switch and where its posters are configured.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: tab
    property var vm: null
    contentWidth: availableWidth
    ColumnLayout {
        width: tab.availableWidth
        SettingsSection {
            Label { text: qsTr("Connect a TV or media player on the network to show Videos on a loop for your customers"); Layout.fillWidth: true; wrapMode: Text.Wrap }
            PreferenceToggle {
                objectName: "videoServerRow"
                Layout.fillWidth: true
                title: qsTr("Enabled")
                checked: tab.vm ? tab.vm.enabled : false
                onToggled: (on) => tab.vm.enabled = on
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                text: tab.vm ? tab.vm.linkNote : ""
                onLinkActivated: (link) => Qt.openUrlExternally(link)
            }
        }
    }
}
