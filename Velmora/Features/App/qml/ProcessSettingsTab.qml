// The Video Processing and Image Processing tabs: the explanation, the two processed examples, the logo
// switch, the four sliders, "Neutral" and "Default".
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
            Label { text: tab.vm ? tab.vm.explanation : ""; Layout.fillWidth: true; wrapMode: Text.Wrap }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 16
                Repeater {
                    model: [{ caption: qsTr("Bright Day"), url: tab.vm ? tab.vm.brightImageUrl : "" },
                            { caption: qsTr("Dull Day"), url: tab.vm ? tab.vm.dullImageUrl : "" }]
                    ColumnLayout {
                        Label { visible: tab.vm && !tab.vm.customImagesProvided; text: modelData.caption }
                        Image {
                            Layout.preferredWidth: 320
                            Layout.preferredHeight: 180
                            fillMode: Image.PreserveAspectFit
                            source: modelData.url.length > 0 ? modelData.url : App.icon("thumb")
                        }
                    }
                }
            }
        }
        SettingsSection {
            PreferenceToggle {
                Layout.fillWidth: true
                title: qsTr("Show logo in corner")
                checked: tab.vm ? tab.vm.showLogo : false
                onToggled: (on) => tab.vm.showLogo = on
            }
        }
        SettingsSection {
            ProcessSlider {
                Layout.fillWidth: true
                name: qsTr("Vibrance"); from: -1.0; to: 1.0
                value: tab.vm ? tab.vm.vibrance : 0
                reading: tab.vm ? tab.vm.percentage(value, from, to) : 0
                onMoved: (v) => tab.vm.vibrance = v
                onReset: tab.vm.vibrance = 0
            }
            ProcessSlider {
                Layout.fillWidth: true
                name: qsTr("Brightness"); from: -0.5; to: 0.5
                value: tab.vm ? tab.vm.brightness : 0
                reading: tab.vm ? tab.vm.percentage(value, from, to) : 0
                onMoved: (v) => tab.vm.brightness = v
                onReset: tab.vm.brightness = 0
            }
            ProcessSlider {
                Layout.fillWidth: true
                name: qsTr("Contrast"); from: 0.5; to: 1.5
                value: tab.vm ? tab.vm.contrast : 1
                reading: tab.vm ? tab.vm.percentage(value, from, to) : 0
                onMoved: (v) => tab.vm.contrast = v
                onReset: tab.vm.contrast = 1
            }
            ProcessSlider {
                Layout.fillWidth: true
                name: qsTr("Saturation"); from: 0.0; to: 2.0
                value: tab.vm ? tab.vm.saturation : 1
                reading: tab.vm ? tab.vm.percentage(value, from, to) : 0
                onMoved: (v) => tab.vm.saturation = v
                onReset: tab.vm.saturation = 1
            }
            RowLayout {
                Button { objectName: "processNeutral"; text: qsTr("Neutral"); onClicked: tab.vm.neutral() }
                Button { text: qsTr("Default"); onClicked: tab.vm.resetToDefaults() }
            }
        }
    }
}
