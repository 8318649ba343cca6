/*
 * Finds MTP cameras through libmtp, wraps each opened one as a CameraDevice, and watches udev for
 * USB devices coming and going. A scan filters by vendor, reuses known devices by location and
 * opens the rest; the wrapper then owns the libmtp handle until closeSession or its destructor
 * releases it. Failed libmtp calls become CameraDeviceError with the text of the device's error
 * stack. The monitor only reports that something changed and does not scan by itself.
 */
#include "Platform/Camera/MtpCameras.h"

#include "Platform/Log/Log.h"

#include <QSocketNotifier>

#include <fmt/format.h>
#include <libmtp.h>
#include <libudev.h>

#include <cstdlib>
#include <mutex>

namespace vlm {

namespace {

void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { LIBMTP_Init(); });
}

// Takes ownership of a string allocated by libmtp and frees it; null becomes an empty string.
std::string takeString(char* text) {
    if (!text)
        return {};
    std::string out(text);
    std::free(text);
    return out;
}

// Joins the stacked errors with "; " and uses the fallback when none carries text.
std::string errorText(LIBMTP_mtpdevice_t* device, const char* fallback) {
    std::string text;
    for (auto* e = LIBMTP_Get_Errorstack(device); e; e = e->next)
        if (e->error_text) {
            if (!text.empty())
                text += "; ";
            text += e->error_text;
        }
    // The stack accumulates, so without this the next failure would repeat these errors.
    LIBMTP_Clear_Errorstack(device);
    return text.empty() ? std::string(fallback) : text;
}

class MtpCameraDevice final : public CameraDevice {
public:
    MtpCameraDevice(LIBMTP_mtpdevice_t* device, CameraDeviceInfo info) : m_device(device), m_info(std::move(info)) {}
    ~MtpCameraDevice() override {
        if (m_device)
            LIBMTP_Release_Device(m_device);
    }

    CameraDeviceInfo info() const override { return m_info; }

    void openSession() override {
        // libmtp opens the session with the device; reading the storages proves it answers.
        if (!m_device)
            throw CameraDeviceError("The device is no longer attached", true);
        // Also fills the storage list that listObjects walks.
        if (LIBMTP_Get_Storage(m_device, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0)
            throw CameraDeviceError(errorText(m_device, "Could not read the camera's storage"));
    }

    std::vector<CameraObject> listObjects() override {
        std::vector<CameraObject> out;
        // Dereferences the handle, so it must run before closeSession sets it to null.
        for (auto* storage = m_device->storage; storage; storage = storage->next)
            listFolder(storage->id, LIBMTP_FILES_AND_FOLDERS_ROOT, 0, out);
        return out;
    }

    std::uint64_t readFile(std::uint32_t handle,
                           const std::function<void(const char*, std::size_t)>& sink) override {
        // The handler is a plain C callback without captures, so its state travels through the
        // priv pointer.
        struct Context {
            const std::function<void(const char*, std::size_t)>* sink;
            std::uint64_t sent = 0;
            std::exception_ptr error;
        } context{&sink, 0, nullptr};
        auto put = [](void*, void* priv, uint32_t length, unsigned char* data, uint32_t* taken) -> uint16_t {
            auto* c = static_cast<Context*>(priv);
            try {
                (*c->sink)(reinterpret_cast<const char*>(data), length);
                c->sent += length;
                *taken = length;
                return LIBMTP_HANDLER_RETURN_OK;
            } catch (...) {
                // An exception must not unwind through libmtp's C frames. It is parked here, and
                // the error return stops the transfer.
                c->error = std::current_exception();
                *taken = 0;
                return LIBMTP_HANDLER_RETURN_ERROR;
            }
        };
        const int rc = LIBMTP_Get_File_To_Handler(m_device, handle, put, &context, nullptr, nullptr);
        // Checked before rc, because a failing sink also makes the transfer fail and its own
        // exception would otherwise be lost behind a generic read error.
        if (context.error)
            std::rethrow_exception(context.error);
        if (rc != 0)
            throw CameraDeviceError(errorText(m_device, "Reading the file from the camera failed"));
        return context.sent;
    }

    void deleteObjects(const std::vector<std::uint32_t>& handles) override {
        for (auto h : handles)
            if (LIBMTP_Delete_Object(m_device, h) != 0)
                throw CameraDeviceError(errorText(m_device, "The camera refused to delete the file"));
    }

    void closeSession() override {
        if (m_device)
            LIBMTP_Release_Device(m_device);
        // Keeps the destructor from releasing the handle twice and makes a later openSession
        // report the device as gone.
        m_device = nullptr;
    }

private:
    // Lists one folder completely, then descends into its subfolders, so a folder precedes its
    // contents in the output. The parent is passed separately because libmtp's root constant is
    // not the 0 used for top level: a top-level folder 7 gets parent 0, its children get parent 7.
    void listFolder(std::uint32_t storage, std::uint32_t folder, std::uint32_t parent,
                    std::vector<CameraObject>& out) {
        auto* files = LIBMTP_Get_Files_And_Folders(m_device, storage, folder);
        std::vector<std::uint32_t> folders;
        for (auto* f = files; f;) {
            CameraObject o;
            o.handle = f->item_id;
            o.parent = parent;
            o.isFolder = f->filetype == LIBMTP_FILETYPE_FOLDER;
            o.name = f->filename ? f->filename : "";
            // The unsigned size is capped, since a larger value would turn negative in the signed
            // field.
            o.size = f->filesize > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(f->filesize);
            // A zero or negative time counts as no date rather than as 1970.
            if (f->modificationdate > 0)
                o.modificationDate = std::chrono::system_clock::from_time_t(f->modificationdate);
            out.push_back(o);
            if (o.isFolder)
                folders.push_back(o.handle);
            // Read before the node is destroyed, because the link lives inside it.
            auto* next = f->next;
            LIBMTP_destroy_file_t(f);
            f = next;
        }
        for (auto id : folders)
            listFolder(storage, id, id, out);
    }

    LIBMTP_mtpdevice_t* m_device;
    CameraDeviceInfo m_info;
};

} // namespace

std::string busyCameraSentence(const std::string& name) {
    return fmt::format("The camera {} is in use by another program, probably the desktop's file manager. "
                       "Unmount it there, then unplug it and plug it in again.",
                       name.empty() ? "attached over USB" : name);
}

CameraScan scanMtpCameras(int vendorId, const std::map<std::string, CameraDeviceRef>& known) {
    initOnce();
    CameraScan scan;
    LIBMTP_raw_device_t* raw = nullptr;
    int count = 0;
    const auto rc = LIBMTP_Detect_Raw_Devices(&raw, &count);
    // Having nothing attached is a normal empty result, not a problem to show.
    if (rc == LIBMTP_ERROR_NO_DEVICE_ATTACHED)
        return scan;
    if (rc != LIBMTP_ERROR_NONE) {
        scan.problems.push_back(fmt::format("Looking for cameras over USB failed (libmtp error {})", int(rc)));
        std::free(raw);
        return scan;
    }
    for (int i = 0; i < count; ++i) {
        CameraDeviceInfo info;
        info.vendorId = raw[i].device_entry.vendor_id;
        info.productId = raw[i].device_entry.product_id;
        info.name = raw[i].device_entry.product ? raw[i].device_entry.product : "";
        // Bus 1, device 5 gives "1:5". Linux normally assigns a new device number on replugging,
        // so a returning camera does not match its old entry.
        info.location = fmt::format("{}:{}", raw[i].bus_location, int(raw[i].devnum));
        if (info.vendorId != vendorId) {
            VLM_LOGI(fmt::format("[DAVevi] MTP device of another maker ignored: {} vendorID: 0x{:04x}", info.name,
                                 info.vendorId));
            continue;
        }
        // The earlier object still holds the USB interface, so a second open would compete with
        // it.
        if (auto it = known.find(info.location); it != known.end()) {
            scan.devices.push_back(it->second);
            continue;
        }
        // Uncached mode skips reading the whole object list on opening, and the folder-by-folder
        // listing in listFolder depends on it.
        auto* device = LIBMTP_Open_Raw_Device_Uncached(&raw[i]);
        if (!device) {
            scan.problems.push_back(busyCameraSentence(info.name));
            continue;
        }
        info.serialNumber = takeString(LIBMTP_Get_Serialnumber(device));
        // The model name from the device replaces the one from libmtp's device table unless it is
        // empty.
        if (auto friendly = takeString(LIBMTP_Get_Modelname(device)); !friendly.empty())
            info.name = friendly;
        // From here the wrapper owns the handle and releases it.
        scan.devices.push_back(std::make_shared<MtpCameraDevice>(device, info));
    }
    std::free(raw);
    return scan;
}

// A failure at any step leaves m_monitor null and creates no notifier, so active() returns false
// and changed is not called.
UdevUsbMonitor::UdevUsbMonitor(std::function<void()> changed, QObject* parent)
    : QObject(parent), m_changed(std::move(changed)) {
    m_udev = udev_new();
    if (!m_udev)
        return;
    // The "udev" source delivers events after udev has processed its rules, unlike the raw kernel
    // events.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // Matching whole devices avoids separate events for each USB interface. The filter is set
    // before receiving starts.
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        VLM_LOGW("[DAVevi] USB hotplug monitor unavailable");
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return;
    }
    // The notifier works through the event loop of the thread that creates it, so that thread also
    // runs the callback.
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

UdevUsbMonitor::~UdevUsbMonitor() {
    // Must go before the monitor, whose release closes the descriptor being watched.
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void UdevUsbMonitor::readEvents() {
    bool any = false;
    // Empties the queue, so a burst of events leads to a single callback.
    while (auto* device = udev_monitor_receive_device(m_monitor)) {
        const char* action = udev_device_get_action(device);
        // Other actions, such as the bind that follows an add, do not trigger a rescan.
        if (action && (std::string(action) == "add" || std::string(action) == "remove"))
            any = true;
        udev_device_unref(device);
    }
    if (any && m_changed)
        m_changed();
}

} // namespace vlm
