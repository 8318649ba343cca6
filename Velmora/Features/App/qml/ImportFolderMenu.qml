// The menu of an import row: "Show in File Manager" shows the row's import folder, as the clip rows and the
// photo grid show their files.
import QtQuick
import QtQuick.Controls
import Velmora.Shell

Menu {
    id: menu
    objectName: "importRowMenu"
    property ImportRowsModel rows
    property int row: -1
    MenuItem {
        objectName: "showImportInFileManager"
        text: qsTr("Show in File Manager")
        icon.source: App.icon("questionmark.folder")
        onTriggered: menu.rows.showInFileManager(menu.row)
    }
}
