// The Edit tab: this computer's short-freefall warning level above the dropzone's edit settings, which only
// the administrator changes on the website.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

ScrollView {
    id: tab
    property var vm: null
    contentWidth: availableWidth
    ColumnLayout {
        width: tab.availableWidth
        spacing: 12
        SettingsSection {
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    Label { text: qsTr("Short freefall warning") }
                    Footnote { text: qsTr("If you have shorter freefalls, and too many 'short freefall' warnings, set to 'shorter'") }
                }
                Repeater {
                    model: [{ text: qsTr("Regular"), symbol: "hexagon.tophalf.filled" },
                            { text: qsTr("Shorter"), symbol: "hexagon.bottomhalf.filled" }]
                    RadioButton {
                        objectName: "freefall_" + modelData.text
                        text: modelData.text
                        icon.source: App.icon(modelData.symbol)
                        checked: tab.vm && tab.vm.freefallWarningLevel === index
                        onToggled: if (checked) tab.vm.freefallWarningLevel = index
                    }
                }
            }
        }
        SettingsSection {
            enabled: false
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.pointSize: 8
                textFormat: Text.StyledText
                text: tab.vm ? tab.vm.managementNote : ""
                onLinkActivated: (link) => Qt.openUrlExternally(link)
            }
            RowLayout {
                Label { text: qsTr("Upload Resolution"); Layout.fillWidth: true }
                Label { text: tab.vm ? tab.vm.uploadResolution : "" }
            }
            PreferenceToggle {
                Layout.fillWidth: true
                title: qsTr("Expect landings for selfie videos")
                checked: tab.vm ? tab.vm.expectsSelfieLanding : false
                interactive: false
            }
            PreferenceToggle {
                Layout.fillWidth: true
                title: qsTr("Use Slow Motion in edits")
                checked: tab.vm ? tab.vm.usesSlowmo : false
                interactive: false
            }
            RowLayout {
                Label { text: qsTr("Audio Mix Style"); Layout.fillWidth: true }
                Label { text: tab.vm ? tab.vm.audioMixStyle : "" }
            }
        }
    }
}
