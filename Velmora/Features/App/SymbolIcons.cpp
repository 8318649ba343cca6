/*
 * Turns a symbol name into the address of a picture for QML. url() first looks in its cache, then
 * for a picture of the application's own with that name, and last in the icon theme: themeName()
 * translates the symbol through the table and file() searches the theme folder for the matching
 * SVG. A symbol that leads nowhere gives an empty value at each stage, and url() returns an empty
 * string for it.
 */
#include "Velmora/Features/App/SymbolIcons.h"

#include <QFile>
#include <QUrl>

#include <map>
#include <mutex>

namespace vlm::symbolIcons {

namespace fs = std::filesystem;

// Pairs of symbol and theme icon name, without folder or ending. Several symbols may share an
// icon, as gear and gearshape.2 both give configure. The views point at string literals, so they
// stay valid for the whole run.
const std::vector<std::pair<std::string_view, std::string_view>>& table() {
    static const std::vector<std::pair<std::string_view, std::string_view>> symbols = {
        // Navigation toolbar and menus.
        {"gearshape.2", "configure"},
        {"waveform.path.ecg.rectangle", "view-statistics"},
        {"book", "bookmarks"},
        {"questionmark.folder.fill", "help-contents"},
        // Mode picker, row actions and context menu.
        {"eyes", "view-visible"},
        {"list.dash", "view-list-details"},
        {"eye", "view-preview"},
        {"scissors", "edit-cut"},
        {"checklist", "checkbox"},
        {"questionmark.folder", "folder-open"},
        // Badges and marks.
        {"star.circle", "rating"},
        {"video", "camera-video"},
        {"video.circle", "camera-video"},
        {"camera", "camera-photo"},
        {"film", "filmgrain"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"rectangle.arrowtriangle.2.outward", "view-split-left-right"},
        {"heart.circle", "emblem-favorite"},
        {"unpaid", "wallet-closed"},
        {"tv.slash", "video-television"},
        {"censor", "view-hidden"},
        // Sidebar toolbar.
        {"square.and.arrow.down.on.square", "document-import"},
        {"externaldrive.badge.checkmark", "drive-removable-media"},
        {"externaldrive.fill.badge.xmark", "media-eject"},
        // Small controls.
        {"magnifyingglass", "edit-find"},
        {"xmark", "window-close"},
        {"multiply.circle.fill", "edit-clear"},
        {"ladybug", "tools-report-bug"},
        // Settings window tabs and controls.
        {"person.circle", "user-identity"},
        {"photo", "insert-image"},
        {"externaldrive", "drive-harddisk"},
        {"play.rectangle.on.rectangle", "video-television"},
        {"person.fill.turn.right", "go-jump"},
        {"x.circle", "dialog-cancel"},
        {"minus.circle", "list-remove"},
        {"hexagon.tophalf.filled", "go-up"},
        {"hexagon.bottomhalf.filled", "go-down"},
        // Import sheets, drive status and the diagnostic windows.
        {"checkmark.square", "checkbox"},
        {"square", "draw-rectangle"},
        {"arrow.counterclockwise.circle", "edit-undo"},
        {"xmark.bin", "edit-delete"},
        {"face.smiling", "face-smile"},
        {"arrowtriangle.left.and.line.vertical.and.arrowtriangle.right", "distribute-horizontal"},
        {"line.3.horizontal", "application-menu"},
        {"arrow.up.and.down", "transform-move-vertical"},
        {"externaldrive.trianglebadge.exclamationmark", "drive-removable-media"},
        {"checkmark", "checkmark"},
        {"checkmark.circle", "dialog-positive"},
        {"checkmark.circle.fill", "data-success"},
        {"xmark.circle.fill", "data-error"},
        {"exclamationmark.triangle.fill", "data-warning"},
        // The info column, its sheets, the booking sheet and the photo viewer.
        {"photo.on.rectangle.angled", "albumfolder-importimages"},
        {"trash", "edit-delete"},
        {"person.slash.fill", "im-user-offline"},
        {"arrow.trianglehead.merge", "edit-table-cell-merge"},
        {"music.note", "media-album-track"},
        {"pause.circle", "media-playback-pause"},
        {"arrow.up.heart", "update-high"},
        {"arrow.down.circle", "download"},
        {"questionmark.app", "help-contents"},
        {"gear", "configure"},
        {"folder.fill.badge.questionmark", "help-contextual"},
        {"lock.shield", "object-locked"},
        {"play.tv", "media-playback-start"},
        {"list.and.film", "view-media-playlist"},
        {"video.fill.badge.checkmark", "camera-video"},
        {"eraser", "draw-eraser"},
        {"arrow.trianglehead.2.clockwise.rotate.90", "view-refresh"},
        {"heart.fill", "emblem-favorite"},
        {"heart", "rating"},
        {"trash.square.fill", "edit-delete"},
        {"trash.slash.square.fill", "edit-undo"},
        {"photo.circle", "color-management"},
        // The preview pane's player.
        {"play.fill", "media-playback-start"},
        {"pause.fill", "media-playback-pause"},
        // The clip editor's play button.
        {"play", "media-playback-start"},
        {"pause", "media-playback-pause"},
        // The Review column.
        {"checkmark.seal", "approved"},
        {"checkmark.seal.fill", "approved"},
        {"lock.open", "object-unlocked"},
        {"suit.heart", "emblem-favorite"},
        {"suit.heart.fill", "favorite"},
        {"link", "edit-link"},
        {"person.slash.fill", "im-kick-user"},
        {"person", "im-user"},
        {"paintpalette", "color-management"},
        {"paintpalette.fill", "color-management"},
        {"music.note", "view-media-track"},
        // The Edit column.
        {"flame", "media-record"},
        {"flame.fill", "media-record"},
        {"brain", "edit-reset"},
        {"arrow.left.and.right", "transform-move-horizontal"},
        {"exclamationmark.octagon", "dialog-error"},
        {"info.circle", "dialog-information"},
        // The edit sidebar's rows and headers, the TV switch and the customer-sound switch.
        {"appletv", "video-television"},
        {"nosign", "dialog-cancel"},
        {"microphone", "audio-input-microphone"},
        {"microphone.fill", "mic-on"},
        {"microphone.slash", "mic-off"},
        {"plus.circle", "list-add"},
        {"chevron.down.circle.fill", "go-down"},
        {"arrow.down.circle", "go-down"},
        {"square.on.square", "edit-copy"},
        {"arrow.up.and.down.square", "view-sort"},
        {"qrcode", "view-barcode-qr"},
        {"person.fill.viewfinder", "im-user"},
        // The clip editor's lock row and orientation segments.
        {"lock", "object-locked"},
        {"arrow.up.square", "arrow-up"},
        {"arrow.down.square", "arrow-down"},
        {"arrow.left.square", "arrow-left"},
        {"arrow.right.square", "arrow-right"},
    };
    return symbols;
}

// Compares whole names, in table order: heart and heart.fill are separate rows, and no shorter
// name is tried when a suffix is unknown. When a symbol stands in more than one row the first
// decides, so music.note gives media-album-track. A new row takes effect only if no earlier one
// has the same symbol.
std::string_view themeName(std::string_view symbol) {
    for (const auto& [s, name] : table())
        if (s == symbol)
            return name;
    return {};
}

// Tries the theme's folders in a fixed order and returns the first file that exists, or an empty
// path. For scissors the name is edit-cut, so the search starts at actions/22/edit-cut.svg below
// themeRoot, goes on with actions/32 and actions/16, then devices/22.
fs::path file(std::string_view symbol, const fs::path& themeRoot) {
    const auto name = themeName(symbol);
    // Without this the search would look for a file called just .svg.
    if (name.empty())
        return {};
    const std::string fileName = std::string(name) + ".svg";
    // The folder counts more than the size: a 16 in actions is taken before a 22 in devices. At
    // most 7 x 3 = 21 files are checked.
    for (const char* context : {"actions", "devices", "emblems", "places", "preferences", "status", "apps"})
        for (const char* size : {"22", "32", "16"}) {
            const auto candidate = themeRoot / context / size / fileName;
            // The error_code form gives false for a path that cannot be examined, where the other
            // form could throw, so the search moves on.
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec))
                return candidate;
        }
    return {};
}

// An own picture is found under its resource path, :/shell/assets/name.svg, and returned as
// qrc:/shell/assets/name.svg, since QFile takes the first form and QML the second. It wins even
// when the table also has the symbol.
QString url(const QString& symbol) {
    static std::map<QString, QString> cache;
    // A cached empty string counts as a hit too, so a symbol without a picture is not searched for
    // again, and an icon installed for it while the application runs is not noticed.
    if (const auto it = cache.find(symbol); it != cache.end())
        return it->second;
    // The application's own pictures (clip types without a symbol) come before the theme.
    if (const QString asset = QStringLiteral(":/shell/assets/%1.svg").arg(symbol); QFile::exists(asset))
        return cache.emplace(symbol, "qrc" + asset).first->second;
    const auto path = file(symbol.toStdString());
    // A theme file has to go out as a file URL, since QML would resolve a bare path against the
    // address of the QML file that uses it.
    const auto value = path.empty() ? QString() : QUrl::fromLocalFile(QString::fromStdString(path.string())).toString();
    cache.emplace(symbol, value);
    return value;
}

} // namespace vlm::symbolIcons
