/*
 * Lists, ejects and watches volumes through the udisks2 daemon on the system bus. Listing and
 * ejecting each fetch a fresh snapshot of all its objects and join them: a block object with a
 * file system names its drive by object path, and the drive tells whether the medium is removable.
 * Calls block the calling thread, and failures become exceptions, except in available() and
 * watch(), which report them by their result. Watching hands the daemon's signals to a relay
 * object whose lifetime is the subscription.
 */
#include "Platform/Volumes/UDisks2Volumes.h"

#include "Platform/Log/Log.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QObject>

#include <map>
#include <stdexcept>

using UDisksInterfaces = QMap<QString, QVariantMap>;
using UDisksObjects = QMap<QDBusObjectPath, UDisksInterfaces>;
// The two types mirror the reply of GetManagedObjects: object path, then interface name, then
// property name. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(UDisksInterfaces)
Q_DECLARE_METATYPE(UDisksObjects)

namespace vlm {

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString root = QStringLiteral("/org/freedesktop/UDisks2");
const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString loopInterface = QStringLiteral("org.freedesktop.UDisks2.Loop");

// Has to run before the first reply is unpacked, since Qt D-Bus can't convert these nested maps
// without it. The static makes the registration happen once, even with several threads.
void registerTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<UDisksInterfaces>();
        qDBusRegisterMetaType<UDisksObjects>();
        return true;
    }();
    (void)once;
}

// "ay" values end in a NUL byte.
std::string bytesText(QByteArray bytes) {
    // Without this the byte would stay in the text, and "/media/card" would not compare equal to
    // the path a caller passes to eject().
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    return bytes.toStdString();
}

// A nested array read from a reply is usually still a packed QDBusArgument and has to be unpacked
// by type; a variant that already holds the list is taken directly. Anything else gives an empty
// list, which callers read as "not mounted".
QList<QByteArray> byteArrays(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QByteArray>>(value.value<QDBusArgument>());
    return value.value<QList<QByteArray>>();
}

UDisksObjects managedObjects() {
    registerTypes();
    QDBusMessage call = QDBusMessage::createMethodCall(service, root, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                      QStringLiteral("GetManagedObjects"));
    const QDBusReply<UDisksObjects> reply = QDBusConnection::systemBus().call(call);
    if (!reply.isValid())
        throw std::runtime_error("udisks2: " + reply.error().message().toStdString());
    return reply.value();
}

// Calls a method whose only argument is a map of options, left empty for the defaults. The wait is
// up to 60 seconds, because unmounting may first have to write out cached data to a slow medium.
void callOn(const QString& path, const QString& interface, const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call << QVariantMap();
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 60'000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw std::runtime_error(method.toStdString() + " failed: " + reply.errorMessage().toStdString());
}

} // namespace

// `why` may be null and is written only when the answer is false.
bool UDisks2Volumes::available(std::string* why) {
    const auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (why)
            *why = "no system bus: " + bus.lastError().message().toStdString();
        return false;
    }
    const auto registered = bus.interface()->isServiceRegistered(service);
    // A service that isn't registered may simply not have been started yet, so this alone is no
    // reason to say no.
    if (!registered.isValid() || !registered.value()) {
        // The daemon is D-Bus activated: a call starts it where it is installed.
        QDBusMessage ping = QDBusMessage::createMethodCall(service, root, QStringLiteral("org.freedesktop.DBus.Peer"),
                                                          QStringLiteral("Ping"));
        // Limits the wait for the daemon to start to 5 seconds; running out of time comes back as
        // an error message too.
        const QDBusMessage reply = bus.call(ping, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            if (why)
                *why = "udisks2 does not answer on the system bus: " + reply.errorMessage().toStdString();
            return false;
        }
    }
    return true;
}

std::vector<VolumeInfo> UDisks2Volumes::mountedVolumes() {
    const UDisksObjects objects = managedObjects();
    std::vector<VolumeInfo> volumes;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const UDisksInterfaces& interfaces = it.value();
        // The snapshot also holds drives and blocks without a file system, such as a whole disk
        // with partitions.
        if (!interfaces.contains(filesystemInterface) || !interfaces.contains(blockInterface))
            continue;
        const QVariantMap& block = interfaces[blockInterface];
        const QVariantMap& filesystem = interfaces[filesystemInterface];
        const auto mountPoints = byteArrays(filesystem.value(QStringLiteral("MountPoints")));
        if (mountPoints.isEmpty())
            continue;
        QVariantMap drive;
        const auto drivePath = block.value(QStringLiteral("Drive")).value<QDBusObjectPath>();
        // A block without a drive, such as a loop device, names the path "/", which is not among
        // the objects. `drive` then stays empty and the branch for volumes without a drive applies
        // below.
        if (const auto found = objects.find(drivePath); found != objects.end())
            drive = found.value().value(driveInterface);
        // A file system mounted in two places gives two volumes with the same device.
        for (const auto& point : mountPoints) {
            VolumeInfo volume;
            volume.mountPoint = bytesText(point);
            volume.device = bytesText(block.value(QStringLiteral("Device")).toByteArray());
            const std::string idType = block.value(QStringLiteral("IdType")).toString().toStdString();
            volume.fileSystemType = idType == "vfat" ? "msdos" : idType;
            // What the mounted path itself reports wins over the type udisks2 found on the device,
            // which stays as the fallback.
            if (const auto type = fileSystemType(volume.mountPoint))
                volume.fileSystemType = *type;
            volume.readOnly = block.value(QStringLiteral("ReadOnly")).toBool();
            volume.isLocal = true;
            volume.isDiskImage = interfaces.contains(loopInterface);
            volume.isHidden = block.value(QStringLiteral("HintIgnore")).toBool();
            if (!drive.isEmpty()) {
                const bool removable = drive.value(QStringLiteral("Removable")).toBool() ||
                                       drive.value(QStringLiteral("MediaRemovable")).toBool();
                const bool usb = drive.value(QStringLiteral("ConnectionBus")).toString() == QStringLiteral("usb");
                // A drive that is removable or on USB is external even if HintSystem is set. A
                // fixed SATA disk without HintSystem is external as well, but not ejectable unless
                // its drive says so.
                volume.isInternal = !(removable || usb) && block.value(QStringLiteral("HintSystem")).toBool();
                volume.isEjectable = drive.value(QStringLiteral("Ejectable")).toBool() || removable || usb;
            } else {
                volume.isInternal = block.value(QStringLiteral("HintSystem")).toBool();
                volume.isEjectable = false;
            }
            volumes.push_back(std::move(volume));
        }
    }
    return volumes;
}

// Unmounts the file system at this mount point, then powers off or ejects its drive where the
// drive supports it. Throws if no file system is mounted there or if any of the calls fails.
void UDisks2Volumes::eject(const std::filesystem::path& mountPoint) {
    const UDisksObjects objects = managedObjects();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const auto& interfaces = it.value();
        if (!interfaces.contains(filesystemInterface))
            continue;
        bool matches = false;
        for (const auto& point : byteArrays(interfaces[filesystemInterface].value(QStringLiteral("MountPoints"))))
            matches = matches || std::filesystem::path(bytesText(point)) == mountPoint;
        if (!matches)
            continue;
        // Comes first: if the volume is busy this throws, and the drive is left alone.
        callOn(it.key().path(), filesystemInterface, QStringLiteral("Unmount"));
        const auto drivePath = interfaces[blockInterface].value(QStringLiteral("Drive")).value<QDBusObjectPath>();
        const auto drive = objects.find(drivePath);
        // Without a drive there is nothing to power off, so the unmount was the whole job.
        if (drive == objects.end() || drivePath.path() == QStringLiteral("/"))
            return;
        // The volume is already unmounted here, so an exception from PowerOff or Eject doesn't
        // mean that it is still mounted. With neither property set, the drive is left as it is.
        const QVariantMap properties = drive.value().value(driveInterface);
        // Powering off ends every partition of the drive; a card reader slot only ejects its medium.
        if (properties.value(QStringLiteral("CanPowerOff")).toBool())
            callOn(drivePath.path(), driveInterface, QStringLiteral("PowerOff"));
        else if (properties.value(QStringLiteral("Ejectable")).toBool())
            callOn(drivePath.path(), driveInterface, QStringLiteral("Eject"));
        return;
    }
    throw std::runtime_error("udisks2 knows no file system mounted at " + mountPoint.string());
}

// Returns null without a system bus. Otherwise the caller must keep the returned relay: Qt drops
// the connections when it is destroyed, and the events stop.
std::shared_ptr<void> UDisks2Volumes::watch(std::function<void(VolumeEvent)> onEvent) {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return nullptr;
    auto relay = std::make_shared<UDisks2EventRelay>(std::move(onEvent));
    const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
    bool ok = bus.connect(service, root, objectManager, QStringLiteral("InterfacesAdded"), relay.get(),
                          SLOT(interfacesAdded(QDBusMessage)));
    // `ok` stands after the call so that this subscription is still tried when the one before has
    // failed; in front, && would skip it.
    ok = bus.connect(service, root, objectManager, QStringLiteral("InterfacesRemoved"), relay.get(),
                     SLOT(interfacesRemoved(QDBusMessage))) && ok;
    // Mounts and unmounts show as changes of a file system's mount points.
    ok = bus.connect(service, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), relay.get(), SLOT(propertiesChanged(QDBusMessage))) && ok;
    // A partial subscription is kept and only logged, since the signals that did connect still
    // bring events.
    if (!ok)
        VLM_LOGW("udisks2: could not subscribe to every disk event");
    return relay;
}

UDisks2EventRelay::UDisks2EventRelay(std::function<void(VolumeEvent)> onEvent) : m_onEvent(std::move(onEvent)) {}

// The message isn't examined, so any new udisks2 object counts, a drive as well as a file system.
// Plugging in one stick can therefore give several events, and none of them says which volume it
// is about.
void UDisks2EventRelay::interfacesAdded(const QDBusMessage&) {
    m_onEvent(VolumeEvent::appeared);
}

void UDisks2EventRelay::interfacesRemoved(const QDBusMessage&) {
    m_onEvent(VolumeEvent::disappeared);
}

// The signal carries the interface name, the changed properties with their new values, and the
// names of invalidated ones. It comes for other interfaces too, so the name is checked first; a
// missing argument reads as an empty value and is dropped there.
void UDisks2EventRelay::propertiesChanged(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    if (arguments.value(0).toString() != filesystemInterface)
        return;
    QVariantMap changed;
    // As in byteArrays(), the map may arrive packed or already converted.
    if (arguments.value(1).canConvert<QDBusArgument>())
        changed = qdbus_cast<QVariantMap>(arguments.value(1).value<QDBusArgument>());
    else
        changed = arguments.value(1).toMap();
    // Other properties of a file system, such as its size, change without a mount or unmount.
    if (!changed.contains(QStringLiteral("MountPoints")))
        return;
    // The new list is complete, not a difference: an empty one means that the last mount point is
    // gone.
    m_onEvent(byteArrays(changed.value(QStringLiteral("MountPoints"))).isEmpty() ? VolumeEvent::disappeared
                                                                                : VolumeEvent::appeared);
}

} // namespace vlm
