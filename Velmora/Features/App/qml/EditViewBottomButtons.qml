// The clip editor's bottom row: the TV switch, Censor, then Close and Review ("Generate & Review" when the
// footage changed since the last render). A locked (approved) jump only loses Censor.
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

    NoTVButton {
        objectName: "noTVButton"
        excludeFromTV: row.editor ? row.editor.excludeFromTV : false
        allowed: row.editor ? row.editor.tvAllowed : true
        tip: row.editor ? row.editor.tvTip : ""
        onClicked: row.editor.toggleExcludeFromTV()
    }
    Button {
        objectName: "censorButton"
        enabled: !row.locked && row.clipEditor !== null
        text: qsTr("Censor")
        icon.source: App.icon("censor")
        onClicked: row.clipEditor.addCensorRange()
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
        property bool regenerate: row.editor ? row.editor.sourcesChangedSinceRender() : false
        text: regenerate ? qsTr("Generate & Review") : qsTr("Review")
        symbol: regenerate ? "flame" : "eye"
        backgroundColor: row.accentYellow
        labelColor: "black"
        onClicked: {
            if (row.editor && row.editor.sourcesChangedSinceRender())
                row.editor.regenerate()
            App.mainWindowVM.showReviewOfDisplayed()
        }
    }
}
