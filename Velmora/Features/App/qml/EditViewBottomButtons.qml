// The clip editor's bottom row: the TV switch, Censor, the interest-point debug list, then Close and Review ("Generate & Review" when the
// footage changed since the last render). A locked (approved) jump only loses Censor; a QR card clip has none.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

RowLayout {
    id: row
    property ProjectEditorVM editor
    property ClipEditorVM clipEditor
    readonly property bool locked: editor ? editor.locked : false
    readonly property color accentYellow: Qt.rgba(1.0, 212 / 255, 0.0, 1.0)

    // One source's position in the debug list: green and bold for the source in use.
    component DebugPosition: Label {
        property bool active
        font.pointSize: 8
        font.bold: active
        color: active ? "#34c759" : "#a0a0a0"
    }

    NoTVButton {
        objectName: "noTVButton"
        excludeFromTV: row.editor ? row.editor.excludeFromTV : false
        allowed: row.editor ? row.editor.tvAllowed : true
        tip: row.editor ? row.editor.tvTip : ""
        onClicked: row.editor.toggleExcludeFromTV()
    }
    Button {
        objectName: "censorButton"
        // Not for a QR card clip: its strip shows no ranges.
        visible: row.clipEditor === null || row.clipEditor.censorOffered
        enabled: !row.locked && row.clipEditor !== null
        text: qsTr("Censor")
        icon.source: App.icon("censor")
        onClicked: row.clipEditor.addCensorRange()
    }
    // The clip's interest points with each source's position, while the debug setting is on.
    Rectangle {
        objectName: "interestPointDebugView"
        visible: App.interestPointInfo.value === true && row.clipEditor !== null && debugRows.count > 0
        implicitWidth: debugList.implicitWidth + 16
        implicitHeight: debugList.implicitHeight + 8
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.65)
        Column {
            id: debugList
            x: 8
            y: 4
            spacing: 2
            Repeater {
                id: debugRows
                model: row.clipEditor ? row.clipEditor.interestPointDebugRows : []
                delegate: Row {
                    required property var modelData
                    spacing: 8
                    Label { textFormat: Text.PlainText; text: modelData.name; font.bold: true; font.pointSize: 8; width: 55; color: "white" }
                    DebugPosition { active: modelData.active === 0; text: "AI: " + modelData.ai }
                    DebugPosition { active: modelData.active === 1; text: "Accel: " + modelData.accel }
                    DebugPosition { active: modelData.active === 2; text: "Manual: " + modelData.manual }
                    Label { text: "→ " + modelData.final; color: "white"; font.pointSize: 8 }
                }
            }
        }
    }
    Item { Layout.fillWidth: true }
    GenerateButton {
        objectName: "closeEditButton"
        text: qsTr("Close")
        symbol: "x.circle"
        backgroundColor: "white"
        labelColor: "black"
        onClicked: App.mainWindowVM.showInfo()
    }
    GenerateButton {
        objectName: "reviewEditButton"
        readonly property bool regenerate: row.editor ? row.editor.needsRender : false
        text: regenerate ? qsTr("Generate & Review") : qsTr("Review")
        symbol: regenerate ? "flame" : "eye"
        backgroundColor: row.accentYellow
        labelColor: "black"
        onClicked: {
            if (row.editor && row.editor.sourcesChangedSinceRender())
                row.editor.regenerate()
            App.mainWindowVM.showReviewOfEditor(row.editor)
        }
    }
}
