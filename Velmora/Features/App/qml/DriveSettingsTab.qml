// The Drives tab: the card handling after an automatic import, the GoPro USB note, each drive's backup
// mode, the eviction rules and the drives to ignore.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: tab
    property var vm: null
    contentWidth: availableWidth
    ColumnLayout {
        width: tab.availableWidth
        spacing: 12
        SettingsSection {
            // Clear of the tab bar's line.
            Layout.topMargin: 12
            header: qsTr("SD Card Import Settings")
            RowLayout {
                Label { text: qsTr("After Import:") }
                ComboBox {
                    objectName: "deleteModePicker"
                    Layout.preferredWidth: 260
                    model: tab.vm ? tab.vm.deleteModeOptions : []
                    currentIndex: tab.vm ? tab.vm.deleteMode : 0
                    onActivated: (i) => tab.vm.deleteMode = i
                }
            }
            Footnote { text: tab.vm ? tab.vm.deleteModeExplanation : "" }
        }
        SettingsSection {
            header: qsTr("GoPro USB Imports")
            Footnote { text: qsTr("Connect a GoPro by USB and Velmora will import everything on it") }
            Footnote { text: qsTr("Velmora will then delete all Photos/Videos in the camera's DCIM folder") }
        }
        SettingsSection {
            header: qsTr("Backup Drive(s)")
            headerNote: qsTr("Source footage will be backed up here for safekeeping")
            Repeater {
                model: tab.vm
                ColumnLayout {
                    Layout.fillWidth: true
                    RowLayout {
                        // A drive's name is its label, given wherever it was formatted: shown as it is.
                        Label { text: model.name; textFormat: Text.PlainText; Layout.preferredWidth: 160 }
                        ComboBox {
                            Layout.preferredWidth: 220
                            model: tab.vm.backupModeOptions
                            currentIndex: backupMode
                            onActivated: (i) => { tab.vm.setBackupMode(index, i); currentIndex = Qt.binding(() => backupMode) }
                        }
                    }
                    Label { visible: retiredCaption.length > 0; text: retiredCaption; font.pointSize: 8; color: palette.placeholderText }
                }
            }
        }
        SettingsSection {
            header: qsTr("Evicting old projects")
            Footnote { text: qsTr("Old projects are automatically deleted so that your drive doesn't over-fill") }
            Footnote { text: qsTr("Projects are only deleted when they are backed up, and  uploaded") }
            Footnote { text: tab.vm ? tab.vm.evictionLine : "" }
        }
        SettingsSection {
            header: qsTr("Drives to ignore")
            headerNote: qsTr("Drive will be ignored. - It will not show in Mission Control")
            Repeater {
                model: tab.vm
                PreferenceToggle {
                    Layout.fillWidth: true
                    title: model.name
                    checked: ignored
                    onToggled: (on) => tab.vm.setIgnored(index, on)
                }
            }
        }
    }
    AlertDialog { slot: tab.vm ? tab.vm.alert : null }
}
