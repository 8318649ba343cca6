// The tints of the drive and camera status rows: a colour name at half opacity, none for "".
import QtQml

QtObject {
    function of(name) {
        switch (name) {
        case "red": return Qt.rgba(1, 0, 0, 0.5)
        case "blue": return Qt.rgba(0, 0.48, 1, 0.5)
        case "orange": return Qt.rgba(1, 0.58, 0, 0.5)
        case "green": return Qt.rgba(0.2, 0.78, 0.35, 0.5)
        default: return "transparent"
        }
    }
}
