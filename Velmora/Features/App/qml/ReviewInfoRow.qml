// The Review column's customer row: one filmer picker per camera source, then, with a booking, the customer box
// (paid stamp, product, name, e-mail, the missing-e-mail warning), the link to the customer's page and either
// "Approved" or the Unlink button with its question. Stacked when the wide row does not fit.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora.Shell

GridLayout {
    id: row
    property var model: null
    property bool approved: false
    // The wide row needs about this much; narrower columns get the stacked one.
    readonly property bool stack: width < 1250
    columns: stack ? 1 : 3
    columnSpacing: 10

    // Filmer pickers.
    GridLayout {
        columns: row.stack ? 2 : 2 * (row.model ? row.model.pickers.length : 0)
        columnSpacing: 5
        Repeater {
            model: row.model ? row.model.pickers : []
            delegate: RowLayout {
                required property var modelData
                required property int index
                Label {
                    text: modelData.label
                    font.bold: true
                }
                ComboBox {
                    id: filmerBox
                    objectName: "filmerPicker_" + index
                    Layout.minimumWidth: 100
                    Layout.maximumWidth: 200
                    Layout.preferredWidth: 180
                    model: modelData.names
                    currentIndex: modelData.currentIndex
                    enabled: modelData.enabled
                    font.bold: true
                    onActivated: (i) => modelData.pick(i)
                    // The filmers' names come from the web service: shown as they are.
                    delegate: ItemDelegate {
                        id: filmerItem
                        required property string modelData
                        required property int index
                        width: ListView.view ? ListView.view.width : implicitWidth
                        highlighted: filmerBox.highlightedIndex === index
                        contentItem: Label { text: filmerItem.modelData; textFormat: Text.PlainText; elide: Text.ElideRight }
                    }
                }
                // An empty list says why. The reason changes while staff aim at the tabs and the player below:
                // it keeps the room of its longest form, cut there, and shows in full under the pointer.
                Label {
                    id: whyUnavailable
                    objectName: "filmersUnavailable_" + index
                    visible: text !== ""
                    text: modelData.unavailableText
                    textFormat: Text.PlainText
                    color: "red"
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    Layout.maximumWidth: 260
                    Layout.preferredHeight: Math.ceil(whyMetrics.lineSpacing * maximumLineCount) + topPadding + bottomPadding
                    verticalAlignment: Text.AlignVCenter
                    FontMetrics { id: whyMetrics; font: whyUnavailable.font }
                    HoverHandler { id: whyHover }
                    // The reason may quote the web service: a tooltip of its own shows it as it is (the shared
                    // one reads markup).
                    ToolTip {
                        id: whyTip
                        objectName: "filmersUnavailableTip_" + index
                        visible: whyHover.hovered && whyUnavailable.truncated
                        text: whyUnavailable.text
                        contentItem: Label { text: whyTip.text; textFormat: Text.PlainText; wrapMode: Text.Wrap; color: whyTip.palette.toolTipText }
                    }
                }
            }
        }
    }

    ColumnLayout {
        visible: row.model !== null && row.model.hasBooking
        spacing: 2
        Label {
            objectName: "emailWarning"
            visible: row.model !== null && row.model.emailMissing
            text: qsTr("Warning: Customer has no Email address!")
            color: "red"
            font.bold: true
        }
        GridLayout {
            columns: row.stack ? 2 : 6
            columnSpacing: 8
            Label {
                objectName: "paidStamp"
                text: row.model && row.model.paid ? "PAID" : "UNPAID"
                color: row.model && row.model.paid ? "green" : "red"
                font.bold: true
                font.pointSize: 10
                padding: 2
                background: Rectangle { color: "transparent"; border.color: parent.color; radius: 3 }
            }
            Label {
                visible: row.model !== null && row.model.productName !== ""
                text: row.model ? row.model.productName : ""
                textFormat: Text.PlainText
            }
            Label {
                objectName: "customerName"
                textFormat: Text.StyledText
                text: row.model ? row.model.nameLine : ""
            }
            Label {
                objectName: "customerEmail"
                visible: row.model !== null && row.model.email !== ""
                Layout.maximumWidth: 190
                elide: Text.ElideMiddle
                textFormat: Text.StyledText
                text: row.model ? row.model.emailLine : ""
            }
            Button {
                objectName: "customerPage"
                text: qsTr("Customer Page")
                icon.source: App.icon("link")
                flat: true
                onClicked: Qt.openUrlExternally(row.model.customerPage)
            }
            Label {
                objectName: "approvedMark"
                visible: row.approved
                text: qsTr("Approved")
                color: "green"
                font.bold: true
            }
            Button {
                objectName: "unlinkCustomer"
                visible: !row.approved
                text: qsTr("Unlink")
                icon.source: App.icon("person.slash.fill")
                onClicked: unlinkQuestion.open()
            }
        }
    }
    Item { Layout.fillWidth: true; visible: !row.stack }

    Dialog {
        id: unlinkQuestion
        objectName: "unlinkQuestion"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        title: qsTr("Unlink Current Customer?")
        Label { text: qsTr("This unlink the current customer from this project.") }
        footer: DialogButtonBox {
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: qsTr("Unlink"); DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: row.model.clearBooking()
    }
}
