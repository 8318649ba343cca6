// Explanation text under a control: footnote size, secondary colour, the row's full width.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Label {
    Layout.fillWidth: true
    font.pointSize: 8
    color: palette.placeholderText
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
}
