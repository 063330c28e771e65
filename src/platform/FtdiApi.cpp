/*
 * Implements the backend that has no adapters and the factory that chooses a backend from
 * settings. createFtdiApi reads USB_Library, which defaults to libftdi1, and tries the D2XX
 * library only when the setting asks for it. Otherwise, or when D2XX does not load, it takes
 * libftdi1 if built in, then D2XX, then NoFtdiApi.
 */
#include "FtdiApi.h"

#include "D2xxRuntimeApi.h"
#include "Settings.h"
#ifdef CALSETUP_HAVE_LIBFTDI1
#include "LibFtdiApi.h"
#endif

using namespace Ftdi;

Status NoFtdiApi::listCount(quint32& count) {
    // The count is zeroed so that a caller looping up to it lists nothing even if it ignores the
    // status.
    count = 0;
    return FT_DEVICE_NOT_FOUND;
}
Status NoFtdiApi::listDescription(quint32, QByteArray&) { return FT_DEVICE_NOT_FOUND; }
Status NoFtdiApi::listSerialNumber(quint32, QByteArray&) { return FT_DEVICE_NOT_FOUND; }
Status NoFtdiApi::openBySerialNumber(const QByteArray&, FtHandle& handle) {
    handle = 0;
    return FT_DEVICE_NOT_FOUND;
}
// Handle calls answer FT_INVALID_HANDLE, since openBySerialNumber here only ever hands out handle
// 0.
Status NoFtdiApi::setBaudRate(FtHandle, quint32) { return FT_INVALID_HANDLE; }
Status NoFtdiApi::setDataCharacteristics(FtHandle, quint8, quint8, quint8) {
    return FT_INVALID_HANDLE;
}
Status NoFtdiApi::setFlowControl(FtHandle, quint16, quint8, quint8) { return FT_INVALID_HANDLE; }
Status NoFtdiApi::setTimeouts(FtHandle, quint32, quint32) { return FT_INVALID_HANDLE; }
Status NoFtdiApi::setLatencyTimer(FtHandle, quint8) { return FT_INVALID_HANDLE; }
Status NoFtdiApi::purge(FtHandle, quint32) { return FT_INVALID_HANDLE; }
Status NoFtdiApi::write(FtHandle, const QByteArray&, quint32& written) {
    written = 0;
    return FT_INVALID_HANDLE;
}
Status NoFtdiApi::getStatus(FtHandle, quint32& rxBytes) {
    rxBytes = 0;
    return FT_INVALID_HANDLE;
}
Status NoFtdiApi::read(FtHandle, quint32, QByteArray&) { return FT_INVALID_HANDLE; }
Status NoFtdiApi::close(FtHandle) { return FT_INVALID_HANDLE; }

// The same define decides whether createFtdiApi can return LibFtdiApi.
bool libFtdiBuiltIn() {
#ifdef CALSETUP_HAVE_LIBFTDI1
    return true;
#else
    return false;
#endif
}

std::unique_ptr<FtdiApi> createFtdiApi(const SettingsStore& settings) {
    const QString wanted =
        settings.read(QString::fromLatin1(SettingsKeys::USB_Library), QStringLiteral("libftdi1"));
    // For example, "d2xx" matches as well.
    if (wanted.compare(QLatin1String("D2XX"), Qt::CaseInsensitive) == 0) {
        auto vendor = std::make_unique<D2xxRuntimeApi>();
        // A requested D2XX that fails to load falls through to the build's default instead of
        // failing.
        if (vendor->isLoaded()) return vendor;
    }
#ifdef CALSETUP_HAVE_LIBFTDI1
    return std::make_unique<LibFtdiApi>();
#else
    // Without libftdi1 the vendor's library is the only way, wherever it is installed.
    auto vendor = std::make_unique<D2xxRuntimeApi>();
    if (vendor->isLoaded()) return vendor;
    // NoFtdiApi reports FtdiProblem::NoLibrary, so the windows can say why nothing lists.
    return std::make_unique<NoFtdiApi>();
#endif
}
