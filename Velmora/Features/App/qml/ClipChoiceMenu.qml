// A Debug submenu offering the clips of the jump open for editing, one entry per clip ("<objectName>_<n>");
// disabled while no jump is being edited.
import QtQuick
import QtQuick.Controls
import QtQml.Models

Menu {
    id: menu
    property var clips: []
    signal chosen(string path)
    enabled: clips.length > 0

    Instantiator {
        model: menu.clips
        delegate: MenuItem {
            text: modelData.name
            onTriggered: menu.chosen(modelData.path)
        }
        onObjectAdded: (index, object) => {
            object.objectName = menu.objectName + "_" + index
            menu.insertItem(index, object)
        }
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
