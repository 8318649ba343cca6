// One symbol of the icon table (App.icon), drawn at the given size.
import QtQuick
import Velmora.Shell

Image {
    property string symbol
    property int size: 18
    source: symbol.length > 0 ? App.icon(symbol) : ""
    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
}
