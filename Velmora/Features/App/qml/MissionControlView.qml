// The sidebar: the Active / All picker, the search field and header, and the project list with its
// sections (active) or newest first (all).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

Pane {
    id: sidebar
    objectName: "missionControlView"
    padding: 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 10
            Repeater {
                model: [{ text: qsTr("Active"), symbol: "eyes", mode: 0 }, { text: qsTr("All"), symbol: "list.dash", mode: 1 }]
                delegate: Button {
                    objectName: "mode_" + modelData.mode
                    Layout.fillWidth: true
                    text: modelData.text
                    icon.source: App.icon(modelData.symbol)
                    font.bold: true
                    flat: true
                    padding: 10
                    onClicked: App.setMode(modelData.mode)
                    background: Rectangle {
                        radius: 10
                        color: App.projectListVM.controlMode === modelData.mode ? palette.base : palette.window
                        border.width: 1
                        border.color: App.projectListVM.controlMode === modelData.mode ? Qt.rgba(0, 43 / 255, 1, 1) : "gray"
                    }
                }
            }
        }

        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            placeholderText: qsTr("Search")
            text: App.projectListVM.search
            onTextEdited: App.projectListVM.search = text
            rightPadding: clearIcon.width + 8
            // The clear icon: see-through while the field is empty.
            SymbolIcon {
                id: clearIcon
                objectName: "clearSearch"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                symbol: "multiply.circle.fill"
                size: 16
                opacity: searchField.text.length > 0 ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                TapHandler { enabled: clearIcon.opacity > 0; onTapped: App.clearSearch() }
            }
        }

        RowLayout {
            objectName: "searchHeader"
            visible: App.projectListVM.search.length > 0
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 10
            Label {
                objectName: "searchedFor"
                Layout.fillWidth: true
                textFormat: Text.StyledText
                text: qsTr("Searching for: ") + "<b>" + App.projectListVM.search.replace(/&/g, "&amp;").replace(/</g, "&lt;") + "</b>"
                // The whole word, on more lines when the sidebar is narrow: a cut word is not what was typed.
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            }
            Label {
                objectName: "noMatches"
                visible: App.projectListVM.filteredCount === 0
                text: qsTr("No Matches")
                color: "red"
            }
            Button { text: qsTr("Clear"); onClicked: App.clearSearch() }
        }

        ListView {
            id: list
            objectName: "projectList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            leftMargin: 6
            rightMargin: 6
            model: App.projectRows
            section.property: App.projectRows && App.projectRows.sectioned ? "section" : ""
            section.delegate: Label {
                required property string section
                text: section
                font.bold: true
                topPadding: 8
                bottomPadding: 4
                leftPadding: 4
            }
            delegate: ProjectRow {
                width: list.width - list.leftMargin - list.rightMargin
            }
            ScrollBar.vertical: ScrollBar {}
        }
    }
}
