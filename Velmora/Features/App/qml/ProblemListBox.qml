// A jump's problem list, most important first: each row its severity's symbol and colour, its message and the
// control that helps fix it. Draws nothing while the list is empty.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

GroupBox {
    id: box
    // Each {message, severity (0 serious, 1 warning, 2 notice), action ("" without a control)}.
    property var problems: []
    signal actionClicked(int index)

    visible: problems.length > 0
    // A column, not a layout: Qt 6.4's layouts kept reading the rows the Repeater dropped as the list changed
    // (a clip's file gone), and the window crashed.
    Column {
        width: parent.width
        spacing: 5
        Repeater {
            model: box.problems
            delegate: RowLayout {
                required property int index
                required property var modelData
                readonly property color tint: ["red", "orange", "#2b6bff"][modelData.severity]
                // The symbols keep the bright colours; words in them would be hard to read on the light pane.
                readonly property color textTint: ["#b80000", "#9a4a00", "#1f4fc0"][modelData.severity]
                width: parent ? parent.width : 0
                SymbolIcon {
                    symbol: ["exclamationmark.octagon", "exclamationmark.triangle", "info.circle"][modelData.severity]
                    size: 16
                }
                // Messages name clips by their files: shown as they are.
                Label {
                    objectName: "problemMessage" + index
                    text: modelData.message
                    textFormat: Text.PlainText
                    color: parent.textTint
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "problemAction" + index
                    visible: modelData.action !== ""
                    text: modelData.action
                    palette.buttonText: parent.textTint
                    onClicked: box.actionClicked(index)
                }
            }
        }
    }
}
