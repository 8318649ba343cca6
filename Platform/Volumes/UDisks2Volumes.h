// The volume layer on udisks2 over the system bus: mounted file systems with their block device, drive
// (removable, ejectable, connection bus) and loop (disk image) facts; eject is an unmount followed by powering
// the drive off. Disk events are the daemon's object-manager and property signals.
#pragma once

#include "Platform/Volumes/VolumeSource.h"

#include <QDBusMessage>
#include <QObject>

namespace vlm {

class UDisks2Volumes : public VolumeSource {
public:
    // Whether a system bus is reachable and the udisks2 daemon answers on it; `why` tells why not.
    static bool available(std::string* why = nullptr);

    std::vector<VolumeInfo> mountedVolumes() override;
    void eject(const std::filesystem::path& mountPoint) override;
    std::shared_ptr<void> watch(std::function<void(VolumeEvent)> onEvent) override;
    std::string backendName() const override { return "udisks2"; }
};

// Turns the daemon's signals into disk events; lives as the handle of watch().
class UDisks2EventRelay : public QObject {
    Q_OBJECT
public:
    explicit UDisks2EventRelay(std::function<void(VolumeEvent)> onEvent);

public slots:
    void interfacesAdded(const QDBusMessage& message);
    void interfacesRemoved(const QDBusMessage& message);
    void propertiesChanged(const QDBusMessage& message);

private:
    std::function<void(VolumeEvent)> m_onEvent;
};

} // namespace vlm
