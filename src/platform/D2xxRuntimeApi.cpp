/*
 * Loads the FTDI D2XX library at run time and calls it through function pointers, so the program
 * still starts, reporting NoLibrary, where the library is absent. The constructor tries each
 * candidate file name in turn and keeps the first that loads and exports all twelve functions; a
 * library missing any of them is unloaded and the next name tried. Without a loaded library,
 * listing and opening return FT_DEVICE_NOT_FOUND and every call on a handle FT_INVALID_HANDLE.
 * Count, handle, written and rxBytes outputs are zeroed before anything else, so a failed call
 * leaves none stale.
 */
#include "D2xxRuntimeApi.h"

#include <type_traits>

#ifdef Q_OS_WIN
// The library's calling convention on Windows; elsewhere the default convention is used.
#define FTD2XX_CALL __stdcall
#else
#define FTD2XX_CALL
#endif

using namespace Ftdi;

namespace {
// The library's DWORD is 32 bits everywhere. Its ULONG arguments and its status are passed as
// an unsigned long: on 64-bit Linux that is as wide as the widest the library may use, and the
// values themselves all fit in 32 bits.
using Dword = quint32;
using Ulong = unsigned long;
using Handle = void*;

// Bytes offered to one by-index listing; the buffer has one more for a terminating guard.
constexpr int ListBufferSize = 256;

// Only the low 32 bits carry the status, whatever the width of unsigned long.
Status status(Ulong raw) { return Status(raw & 0xFFFFFFFFu); }
Handle toHandle(FtHandle handle) { return reinterpret_cast<Handle>(handle); }
}  // namespace

// One pointer per library function, null until resolved. tryLoad keeps an Api only with every
// pointer set, so the wrappers test m_api alone, never a single pointer.
struct D2xxRuntimeApi::Api {
    Ulong(FTD2XX_CALL* ListDevices)(void*, void*, Dword) = nullptr;
    Ulong(FTD2XX_CALL* OpenEx)(void*, Dword, Handle*) = nullptr;
    Ulong(FTD2XX_CALL* SetBaudRate)(Handle, Ulong) = nullptr;
    Ulong(FTD2XX_CALL* SetDataCharacteristics)(Handle, unsigned char, unsigned char,
                                               unsigned char) = nullptr;
    Ulong(FTD2XX_CALL* SetFlowControl)(Handle, unsigned short, unsigned char,
                                       unsigned char) = nullptr;
    Ulong(FTD2XX_CALL* SetTimeouts)(Handle, Ulong, Ulong) = nullptr;
    Ulong(FTD2XX_CALL* SetLatencyTimer)(Handle, unsigned char) = nullptr;
    Ulong(FTD2XX_CALL* Purge)(Handle, Ulong) = nullptr;
    Ulong(FTD2XX_CALL* Write)(Handle, void*, Dword, Dword*) = nullptr;
    Ulong(FTD2XX_CALL* GetStatus)(Handle, Dword*, Dword*, Dword*) = nullptr;
    Ulong(FTD2XX_CALL* Read)(Handle, void*, Dword, Dword*) = nullptr;
    Ulong(FTD2XX_CALL* Close)(Handle) = nullptr;
};

// On Linux the unversioned name is tried before the versioned one.
QStringList D2xxRuntimeApi::defaultLibraryNames() {
#ifdef Q_OS_WIN
    return {QStringLiteral("ftd2xx.dll")};
#else
    return {QStringLiteral("libftd2xx.so"), QStringLiteral("libftd2xx.so.1")};
#endif
}

// Stops at the first name that loads completely; when none does, m_api stays null and problem()
// reports NoLibrary.
D2xxRuntimeApi::D2xxRuntimeApi(const QStringList& candidates) {
    for (const QString& name : candidates) {
        if (tryLoad(name)) return;
    }
}

// The pointers go before the library unloads, so none is left pointing into unloaded code.
D2xxRuntimeApi::~D2xxRuntimeApi() {
    m_api.reset();
    if (m_library) m_library->unload();
}

QString D2xxRuntimeApi::fileName() const {
    return m_library ? m_library->fileName() : QString();
}

bool D2xxRuntimeApi::tryLoad(const QString& name) {
    auto library = std::make_unique<QLibrary>(name);
    if (!library->load()) return false;
    auto api = std::make_unique<Api>();
    bool complete = true;
    // Casts the resolved address to the slot's own pointer type. A missing symbol marks the load
    // incomplete, but the remaining names are still resolved.
    const auto need = [&](auto& slot, const char* symbol) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library->resolve(symbol));
        if (!slot) complete = false;
    };
    need(api->ListDevices, "FT_ListDevices");
    need(api->OpenEx, "FT_OpenEx");
    need(api->SetBaudRate, "FT_SetBaudRate");
    need(api->SetDataCharacteristics, "FT_SetDataCharacteristics");
    need(api->SetFlowControl, "FT_SetFlowControl");
    need(api->SetTimeouts, "FT_SetTimeouts");
    need(api->SetLatencyTimer, "FT_SetLatencyTimer");
    need(api->Purge, "FT_Purge");
    need(api->Write, "FT_Write");
    need(api->GetStatus, "FT_GetStatus");
    need(api->Read, "FT_Read");
    need(api->Close, "FT_Close");
    // An incomplete library is unloaded here; its QLibrary object goes when the unique_ptr leaves
    // scope.
    if (!complete) {
        library->unload();
        return false;
    }
    m_library = std::move(library);
    m_api = std::move(api);
    return true;
}

FtdiProblem D2xxRuntimeApi::problem() const {
    return m_api ? FtdiProblem::None : FtdiProblem::NoLibrary;
}

Status D2xxRuntimeApi::listCount(quint32& count) {
    count = 0;
    if (!m_api) return FT_DEVICE_NOT_FOUND;
    Dword number = 0;
    // With FT_LIST_NUMBER_ONLY the count is written into number; count is copied out even on
    // failure, where it stays 0 unless the library wrote it.
    const Status result = status(m_api->ListDevices(&number, nullptr, FT_LIST_NUMBER_ONLY));
    count = number;
    return result;
}

Status D2xxRuntimeApi::listByIndex(quint32 index, quint32 what, QByteArray& text) {
    if (!m_api) return FT_DEVICE_NOT_FOUND;
    char buffer[ListBufferSize + 1] = {};
    // The index travels in the pointer argument itself; what selects description or serial number.
    const Status result = status(m_api->ListDevices(reinterpret_cast<void*>(quintptr(index)),
                                                    buffer, FT_LIST_BY_INDEX | what));
    // The library writes at most 64 bytes; the guard byte keeps a missing NUL harmless.
    buffer[ListBufferSize] = '\0';
    // The text holds all 256 bytes, NUL padding included; the string ends at its first NUL.
    text = QByteArray(buffer, ListBufferSize);
    return result;
}

Status D2xxRuntimeApi::listDescription(quint32 index, QByteArray& text) {
    return listByIndex(index, FT_OPEN_BY_DESCRIPTION, text);
}

Status D2xxRuntimeApi::listSerialNumber(quint32 index, QByteArray& text) {
    return listByIndex(index, FT_OPEN_BY_SERIAL_NUMBER, text);
}

Status D2xxRuntimeApi::openBySerialNumber(const QByteArray& serialNumber, FtHandle& handle) {
    handle = 0;
    if (!m_api) return FT_DEVICE_NOT_FOUND;
    // OpenEx takes a writable pointer, so a copy is passed; QByteArray's data is NUL-terminated,
    // as the serial-number key needs.
    QByteArray key = serialNumber;
    Handle opened = nullptr;
    const Status result = status(m_api->OpenEx(key.data(), FT_OPEN_BY_SERIAL_NUMBER, &opened));
    // The handle is set only on FT_OK; otherwise it stays 0.
    if (result == FT_OK) handle = reinterpret_cast<FtHandle>(opened);
    return result;
}

Status D2xxRuntimeApi::setBaudRate(FtHandle handle, quint32 baud) {
    if (!m_api) return FT_INVALID_HANDLE;
    return status(m_api->SetBaudRate(toHandle(handle), baud));
}

Status D2xxRuntimeApi::setDataCharacteristics(FtHandle handle, quint8 wordLength,
                                              quint8 stopBits, quint8 parity) {
    if (!m_api) return FT_INVALID_HANDLE;
    return status(m_api->SetDataCharacteristics(toHandle(handle), wordLength, stopBits, parity));
}

Status D2xxRuntimeApi::setFlowControl(FtHandle handle, quint16 flow, quint8 xon, quint8 xoff) {
    if (!m_api) return FT_INVALID_HANDLE;
    return status(m_api->SetFlowControl(toHandle(handle), flow, xon, xoff));
}

Status D2xxRuntimeApi::setTimeouts(FtHandle handle, quint32 readMs, quint32 writeMs) {
    if (!m_api) return FT_INVALID_HANDLE;
    return status(m_api->SetTimeouts(toHandle(handle), readMs, writeMs));
}

Status D2xxRuntimeApi::setLatencyTimer(FtHandle handle, quint8 ms) {
    if (!m_api) return FT_INVALID_HANDLE;
    return status(m_api->SetLatencyTimer(toHandle(handle), ms));
}

Status D2xxRuntimeApi::purge(FtHandle handle, quint32 mask) {
    if (!m_api) return FT_INVALID_HANDLE;
    return status(m_api->Purge(toHandle(handle), mask));
}

Status D2xxRuntimeApi::write(FtHandle handle, const QByteArray& bytes, quint32& written) {
    written = 0;
    if (!m_api) return FT_INVALID_HANDLE;
    // Write also takes a writable pointer, so it gets a copy and the caller's bytes are untouched.
    QByteArray copy = bytes;
    Dword count = 0;
    const Status result =
        status(m_api->Write(toHandle(handle), copy.data(), Dword(copy.size()), &count));
    written = count;
    return result;
}

Status D2xxRuntimeApi::getStatus(FtHandle handle, quint32& rxBytes) {
    rxBytes = 0;
    if (!m_api) return FT_INVALID_HANDLE;
    Dword rx = 0;
    Dword tx = 0;
    Dword events = 0;
    // Only the receive count is reported; the transmit count and event flags are read and dropped.
    const Status result = status(m_api->GetStatus(toHandle(handle), &rx, &tx, &events));
    rxBytes = rx;
    return result;
}

Status D2xxRuntimeApi::read(FtHandle handle, quint32 size, QByteArray& into) {
    if (!m_api) return FT_INVALID_HANDLE;
    // FT_Read waits for all it is asked for; asking for no more than is waiting keeps it from
    // waiting at all.
    quint32 waiting = 0;
    const Status queued = getStatus(handle, waiting);
    if (queued != FT_OK) return queued;
    // Asking for 64 bytes with 10 waiting reads 10; with none waiting it returns FT_OK and leaves
    // into unchanged.
    const quint32 wanted = std::min(size, waiting);
    if (wanted == 0) return FT_OK;
    QByteArray buffer(qsizetype(wanted), '\0');
    Dword got = 0;
    const Status result = status(m_api->Read(toHandle(handle), buffer.data(), wanted, &got));
    // Appends rather than replaces, so a caller can collect a reply over several reads; the min
    // keeps got from ever exceeding the buffer.
    into += buffer.left(qsizetype(std::min(got, wanted)));
    return result;
}

Status D2xxRuntimeApi::close(FtHandle handle) {
    if (!m_api) return FT_INVALID_HANDLE;
    return status(m_api->Close(toHandle(handle)));
}
