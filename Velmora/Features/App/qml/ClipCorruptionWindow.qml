// The Clip Corruption window: checks the jump open for editing when it opens, clip by clip, then lists the
// clips with damaged video or audio and what was found; or says that no jump is open.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Window {
    id: root
    objectName: "clipCorruptionWindow"
    required property MediaIntegrityVM vm
    title: "Clip Corruption"
    width: 700
    height: 500
    color: palette.window

    Component.onCompleted: vm.start()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            objectName: "noProjectForm"
            visible: root.vm.state === 0
            SymbolIcon { symbol: "exclamationmark.triangle" }
            Label { text: "No jump is open in the editor." }
        }

        ColumnLayout {
            objectName: "scanningForm"
            visible: root.vm.state === 1
            spacing: 8
            // The jump's name is its customer's and the clips' names their files': shown as they are.
            Label { textFormat: Text.PlainText; text: "Checking " + root.vm.projectName; font.bold: true; font.pixelSize: 15 }
            ProgressBar { Layout.fillWidth: true; from: 0; to: 1; value: root.vm.progress }
            Label { textFormat: Text.PlainText; text: root.vm.scanningText; font.pixelSize: 11; opacity: 0.6 }
        }

        ColumnLayout {
            objectName: "damagedForm"
            visible: root.vm.state === 2 && root.vm.damagedEntries.length > 0
            spacing: 8
            Label { text: root.vm.finishedText; font.bold: true; font.pixelSize: 15; color: "red" }
            Label {
                text: "The damaged sections have been censored, and the jump un-approved."
                font.pixelSize: 11
                opacity: 0.6
            }
        }
        ScrollView {
            visible: root.vm.state === 2 && root.vm.damagedEntries.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            ColumnLayout {
                width: root.width - 40
                spacing: 10
                Repeater {
                    model: root.vm.damagedEntries
                    delegate: ColumnLayout {
                        required property var modelData
                        spacing: 2
                        Layout.fillWidth: true
                        Label { textFormat: Text.PlainText; text: modelData.name; font.weight: Font.DemiBold; font.pixelSize: 13 }
                        TextEdit {
                            text: modelData.report
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 11
                            color: palette.text
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }

        RowLayout {
            objectName: "cleanForm"
            visible: root.vm.state === 2 && root.vm.damagedEntries.length === 0
            SymbolIcon { symbol: "checkmark.circle" }
            Label { text: root.vm.finishedText; font.bold: true; font.pixelSize: 15; color: "green" }
        }

        Item { Layout.fillHeight: true; visible: !(root.vm.state === 2 && root.vm.damagedEntries.length > 0) }
    }
}
