// The Edge Cases tab: switches for unusual situations, each with its help text; the AVIF trial only in
// debug builds.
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
            PreferenceToggle {
                Layout.fillWidth: true
                title: qsTr("Allow a large number of files in import")
                checked: tab.vm ? tab.vm.allowLargeImport : false
                onToggled: (on) => tab.vm.allowLargeImport = on
            }
            Footnote { text: qsTr("Raises the import limit. Use if you're processing lots of jumps in one import") }
            PreferenceToggle {
                Layout.fillWidth: true
                title: qsTr("Allow 12 tell the story clips")
                checked: tab.vm ? tab.vm.allowExtraTellTheStoryClips : false
                onToggled: (on) => tab.vm.allowExtraTellTheStoryClips = on
            }
            Footnote { text: qsTr("Up to 12 'Tell the story' clips for particularly scenic flights!") }
            PreferenceToggle {
                objectName: "pauseUploadsRow"
                Layout.fillWidth: true
                title: qsTr("Pause uploads")
                checked: tab.vm ? tab.vm.pauseUploads : false
                onToggled: (on) => tab.vm.pauseUploads = on
            }
            Footnote { text: qsTr("Use when the connection is too slow for uploading.") }
            PreferenceToggle {
                visible: tab.vm && tab.vm.showsAvifRow
                Layout.fillWidth: true
                title: qsTr("Write photos as AVIF (trial)")
                checked: tab.vm ? tab.vm.writePhotosAsAVIF : false
                onToggled: (on) => tab.vm.writePhotosAsAVIF = on
            }
            Footnote {
                visible: tab.vm && tab.vm.showsAvifRow
                text: qsTr("Photos are written as AVIF instead of JPEG - same quality at roughly a third of the size. Requires server-side support before production use.")
            }
        }
    }
}
