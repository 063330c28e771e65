#include "LibFtdiApi.h"

#include <ftdi.h>
#include <libusb.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

using namespace Ftdi;

namespace {
constexpr quint16 FtdiVendor = 0x0403;
constexpr int StringSize = 256;
// libftdi1 answers "libusb_open() failed" with this code, whatever libusb's reason was.
constexpr int OpenFailed = -4;
// One bulk read waits at most this long: the adapter answers every latency period, so only a
// wedged adapter reaches it, and the window system must not freeze for longer.
constexpr int LongestUsbReadMs = 500;
// What a write may take before it counts as failed (the library's 0 would wait for ever).
constexpr int LongestUsbWriteMs = 5000;
// Bytes read from the adapter but not yet taken; a caller that never takes them stops the
// reading from USB here.
constexpr qsizetype MostPending = 64 * 1024;

// An adapter whose device node the user may not open: no udev rule, or not in its group.
bool forbidden(libusb_device* device) {
    char path[64];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u",
                  unsigned(libusb_get_bus_number(device)),
                  unsigned(libusb_get_device_address(device)));
    return ::access(path, R_OK | W_OK) != 0 && errno == EACCES;
}

// Calls fn for each FTDI device the context sees.
void forEachAdapter(ftdi_context* ftdi, const std::function<bool(libusb_device*)>& fn) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ftdi->usb_ctx, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
        if (descriptor.idVendor != FtdiVendor) continue;
        if (!fn(list[i])) break;
    }
    if (list) libusb_free_device_list(list, 1);
}

QByteArray cString(const char* text) { return QByteArray(text, qsizetype(qstrnlen(text, StringSize))); }
}  // namespace

struct LibFtdiApi::Adapter {
    ftdi_context* ftdi = nullptr;
    QByteArray pending;
    ~Adapter() {
        if (ftdi) {
            ftdi_usb_close(ftdi);
            ftdi_free(ftdi);
        }
    }
};

LibFtdiApi::LibFtdiApi() = default;
LibFtdiApi::~LibFtdiApi() = default;

LibFtdiApi::Adapter* LibFtdiApi::find(FtHandle handle) {
    const auto it = m_open.find(handle);
    return it == m_open.end() ? nullptr : it->second.get();
}

Status LibFtdiApi::failure(Adapter& adapter) {
    unsigned short modem = 0;
    return ftdi_poll_modem_status(adapter.ftdi, &modem) < 0 ? FT_DEVICE_NOT_FOUND : FT_IO_ERROR;
}

Status LibFtdiApi::listCount(quint32& count) {
    count = 0;
    m_listed.clear();
    m_problem = FtdiProblem::None;
    ftdi_context* ftdi = ftdi_new();
    if (!ftdi) return FT_INSUFFICIENT_RESOURCES;
    forEachAdapter(ftdi, [&](libusb_device* device) {
        char description[StringSize] = {};
        char serialNumber[StringSize] = {};
        Listed listed;
        const int result = ftdi_usb_get_strings(ftdi, device, nullptr, 0, description,
                                                StringSize, serialNumber, StringSize);
        if (result == OpenFailed && forbidden(device)) {
            m_problem = FtdiProblem::NoPermission;
            listed.status = FT_DEVICE_NOT_OPENED;
        } else if (result < 0 && result != OpenFailed) {
            // A device without a serial number string still lists, under an empty one.
            listed.description = cString(description);
        } else if (result < 0) {
            listed.status = FT_DEVICE_NOT_OPENED;
        } else {
            listed.description = cString(description);
            listed.serialNumber = cString(serialNumber);
        }
        m_listed << listed;
        return true;
    });
    ftdi_free(ftdi);
    count = quint32(m_listed.size());
    return FT_OK;
}

Status LibFtdiApi::listDescription(quint32 index, QByteArray& text) {
    if (index >= quint32(m_listed.size())) return FT_DEVICE_NOT_FOUND;
    text = m_listed.at(index).description;
    return m_listed.at(index).status;
}

Status LibFtdiApi::listSerialNumber(quint32 index, QByteArray& text) {
    if (index >= quint32(m_listed.size())) return FT_DEVICE_NOT_FOUND;
    text = m_listed.at(index).serialNumber;
    return m_listed.at(index).status;
}

Status LibFtdiApi::openBySerialNumber(const QByteArray& serialNumber, FtHandle& handle) {
    handle = 0;
    m_problem = FtdiProblem::None;
    auto adapter = std::make_unique<Adapter>();
    adapter->ftdi = ftdi_new();
    if (!adapter->ftdi) return FT_INSUFFICIENT_RESOURCES;
    ftdi_context* ftdi = adapter->ftdi;
    // The kernel's serial driver claims every FTDI adapter as a tty; libftdi1 takes it back.
    ftdi->module_detach_mode = AUTO_DETACH_SIO_MODULE;

    Status result = FT_DEVICE_NOT_FOUND;
    forEachAdapter(ftdi, [&](libusb_device* device) {
        char serial[StringSize] = {};
        const int strings =
            ftdi_usb_get_strings(ftdi, device, nullptr, 0, nullptr, 0, serial, StringSize);
        if (strings == OpenFailed && forbidden(device)) {
            m_problem = FtdiProblem::NoPermission;
            result = FT_DEVICE_NOT_OPENED;
            return true;
        }
        if (strings < 0 || cString(serial) != serialNumber) return true;
        if (ftdi_usb_open_dev(ftdi, device) < 0) {
            if (forbidden(device)) m_problem = FtdiProblem::NoPermission;
            result = FT_DEVICE_NOT_OPENED;
        } else {
            result = FT_OK;
        }
        return false;
    });
    if (result != FT_OK) return result;

    ftdi->usb_read_timeout = LongestUsbReadMs;
    ftdi->usb_write_timeout = LongestUsbWriteMs;
    handle = m_nextHandle++;
    m_open.emplace(handle, std::move(adapter));
    return FT_OK;
}

Status LibFtdiApi::setBaudRate(FtHandle handle, quint32 baud) {
    Adapter* adapter = find(handle);
    if (!adapter) return FT_INVALID_HANDLE;
    return ftdi_set_baudrate(adapter->ftdi, int(baud)) < 0 ? failure(*adapter) : FT_OK;
}

Status LibFtdiApi::setDataCharacteristics(FtHandle handle, quint8 wordLength, quint8 stopBits,
                                          quint8 parity) {
    Adapter* adapter = find(handle);
    if (!adapter) return FT_INVALID_HANDLE;
    if ((wordLength != 7 && wordLength != 8) || stopBits > 2 || parity > 4)
        return FT_INVALID_PARAMETER;
    // D2XX and libftdi1 number stop bits (0 = 1, 1 = 1.5, 2 = 2) and parity (0 none, 1 odd,
    // 2 even, 3 mark, 4 space) alike.
    const int result = ftdi_set_line_property(
        adapter->ftdi, wordLength == 8 ? BITS_8 : BITS_7, ftdi_stopbits_type(stopBits),
        ftdi_parity_type(parity));
    return result < 0 ? failure(*adapter) : FT_OK;
}

Status LibFtdiApi::setFlowControl(FtHandle handle, quint16 flow, quint8, quint8) {
    Adapter* adapter = find(handle);
    if (!adapter) return FT_INVALID_HANDLE;
    // The program never asks for anything but no flow control.
    if (flow != FT_FLOW_NONE) return FT_INVALID_PARAMETER;
    return ftdi_setflowctrl(adapter->ftdi, SIO_DISABLE_FLOW_CTRL) < 0 ? failure(*adapter) : FT_OK;
}

Status LibFtdiApi::setTimeouts(FtHandle handle, quint32 readMs, quint32 writeMs) {
    Adapter* adapter = find(handle);
    if (!adapter) return FT_INVALID_HANDLE;
    // Reads here never wait for bytes to come (the link waits on its clock); only a single USB
    // transfer is bounded, and never beyond what keeps the windows alive.
    adapter->ftdi->usb_read_timeout = int(std::clamp<quint32>(readMs, 1, LongestUsbReadMs));
    adapter->ftdi->usb_write_timeout =
        writeMs == 0 ? LongestUsbWriteMs : int(std::min<quint32>(writeMs, LongestUsbWriteMs));
    return FT_OK;
}

Status LibFtdiApi::setLatencyTimer(FtHandle handle, quint8 ms) {
    Adapter* adapter = find(handle);
    if (!adapter) return FT_INVALID_HANDLE;
    if (ms == 0) return FT_INVALID_PARAMETER;
    return ftdi_set_latency_timer(adapter->ftdi, ms) < 0 ? failure(*adapter) : FT_OK;
}

Status LibFtdiApi::purge(FtHandle handle, quint32 mask) {
    Adapter* adapter = find(handle);
    if (!adapter) return FT_INVALID_HANDLE;
    int result = 0;
    if (mask & FT_PURGE_RX) {
        adapter->pending.clear();
        result = std::min(result, ftdi_tciflush(adapter->ftdi));
    }
    if (mask & FT_PURGE_TX) result = std::min(result, ftdi_tcoflush(adapter->ftdi));
    return result < 0 ? failure(*adapter) : FT_OK;
}

Status LibFtdiApi::write(FtHandle handle, const QByteArray& bytes, quint32& written) {
    written = 0;
    Adapter* adapter = find(handle);
    if (!adapter) return FT_INVALID_HANDLE;
    if (bytes.isEmpty()) return FT_OK;
    const int result = ftdi_write_data(
        adapter->ftdi, reinterpret_cast<const unsigned char*>(bytes.constData()),
        int(bytes.size()));
    if (result < 0) return failure(*adapter);
    written = quint32(result);
    return FT_OK;
}

Status LibFtdiApi::getStatus(FtHandle handle, quint32& rxBytes) {
    rxBytes = 0;
    Adapter* adapter = find(handle);
    if (!adapter) return FT_INVALID_HANDLE;
    if (adapter->pending.size() < MostPending) {
        // One transfer: the adapter answers within its latency timer, with or without data.
        unsigned char buffer[4096];
        const int got = ftdi_read_data(adapter->ftdi, buffer, int(sizeof buffer));
        if (got < 0) return failure(*adapter);
        adapter->pending.append(reinterpret_cast<const char*>(buffer), got);
    }
    rxBytes = quint32(adapter->pending.size());
    return FT_OK;
}

Status LibFtdiApi::read(FtHandle handle, quint32 size, QByteArray& into) {
    Adapter* adapter = find(handle);
    if (!adapter) return FT_INVALID_HANDLE;
    if (adapter->pending.isEmpty()) {
        quint32 waiting = 0;
        const Status status = getStatus(handle, waiting);
        if (status != FT_OK) return status;
    }
    const qsizetype taken = std::min<qsizetype>(qsizetype(size), adapter->pending.size());
    into += adapter->pending.left(taken);
    adapter->pending.remove(0, taken);
    return FT_OK;
}

Status LibFtdiApi::close(FtHandle handle) {
    return m_open.erase(handle) ? FT_OK : FT_INVALID_HANDLE;
}
