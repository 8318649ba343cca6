/*
 * Builds the fixed table of tabs, the list the view reads from it, and the seven models behind the
 * tabs. The constructor gives each model this object as its parent, so Qt deletes them together
 * with it and the raw pointers need no delete.
 */
#include "Velmora/Features/Settings/SettingsWindowVM.h"

#include <QVariantMap>

namespace vlm {

const std::vector<SettingsWindowVM::TabItem>& SettingsWindowVM::tabItems() {
    // Built once, on the first call, so the returned reference stays valid afterwards. The row
    // order is the display order and differs from the enum's: the first row, Tab::dropzone, has
    // the number 2.
    static const std::vector<TabItem> items = {
        {Tab::dropzone, "Dropzone", "person.circle"},
        {Tab::edit, "Edit", "scissors"},
        {Tab::processVideo, "Video Processing", "video"},
        {Tab::processPics, "Image Processing", "photo"},
        {Tab::drives, "Drives", "externaldrive"},
        {Tab::vidServer, "Video Server", "play.rectangle.on.rectangle"},
        {Tab::edgeCases, "Edge Cases", "person.fill.turn.right"},
    };
    return items;
}

SettingsWindowVM::SettingsWindowVM(DrivesVM* drives, std::function<QCoro::Task<void>()> reloadDropzone,
                                   QObject* parent)
    : QObject(parent), m_dropzone(new DropzoneSettingsVM(std::move(reloadDropzone), this)),
      m_edit(new EditSettingsVM(this)), m_video(new VideoProcessVM(std::nullopt, std::nullopt, this)),
      m_image(new ImageProcessVM(std::nullopt, std::nullopt, this)), m_drives(new DriveSettingsVM(drives, this)),
      m_videoServer(new VideoServerVM(this)), m_edgeCases(new EdgeCasesVM(this)) {}

QVariantList SettingsWindowVM::tabs() const {
    QVariantList out;
    // The id goes out as the enum's number, so a view must match on it and not on the list
    // position.
    for (const auto& t : tabItems())
        out.push_back(QVariantMap{{QStringLiteral("id"), int(t.id)},
                                  {QStringLiteral("label"), QString::fromLatin1(t.label)},
                                  {QStringLiteral("symbol"), QString::fromLatin1(t.symbol)}});
    return out;
}

} // namespace vlm
