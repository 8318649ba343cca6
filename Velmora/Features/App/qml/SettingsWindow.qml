// The Settings window: seven tabs behind the sign-in gate, 20 points of padding; between 400 and 1600
// wide and at least 500 high.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

ApplicationWindow {
    id: settings
    objectName: "settingsWindow"
    property var vm: null
    title: qsTr("Settings")
    width: 900
    height: 800
    minimumWidth: 400
    maximumWidth: 1600
    minimumHeight: 500

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 0
        // The tabs wrap onto a second row rather than run off the edge of a narrow window.
        Flow {
            id: bar
            objectName: "settingsTabs"
            property int currentIndex: 0
            Layout.fillWidth: true
            Repeater {
                model: settings.vm ? settings.vm.tabs : []
                TabButton {
                    required property var modelData
                    required property int index
                    objectName: "tab_" + modelData.label
                    text: modelData.label
                    icon.source: App.icon(modelData.symbol)
                    width: implicitWidth
                    checked: bar.currentIndex === index
                    onClicked: bar.currentIndex = index
                }
            }
        }
        StackLayout {
            id: pages
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: bar.currentIndex
            DropzoneSettingsTab { vm: settings.vm ? settings.vm.dropzone : null }
            EditSettingsTab { vm: settings.vm ? settings.vm.edit : null }
            ProcessSettingsTab { vm: settings.vm ? settings.vm.videoProcessing : null }
            ProcessSettingsTab { vm: settings.vm ? settings.vm.imageProcessing : null }
            DriveSettingsTab { vm: settings.vm ? settings.vm.drives : null }
            VideoServerTab { vm: settings.vm ? settings.vm.videoServer : null }
            EdgeCasesTab { objectName: "edgeCasesTab"; vm: settings.vm ? settings.vm.edgeCases : null }
        }
    }

    PleaseLoginView {
        anchors.fill: parent
        shown: !App.loginGate.signedIn
    }

    // Showing the tab at the given position (screenshots and tests).
    function showTab(i) { bar.currentIndex = i }
}
