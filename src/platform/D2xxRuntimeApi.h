/*
 * Declares the FtdiApi backend that reaches adapters through the vendor's D2XX library, loaded at
 * run time. The constructor tries a list of candidate library names, by default
 * defaultLibraryNames(). The resolved entry points sit in a private Api table, and isLoaded()
 * tells whether a library was found.
 */
#pragma once

#include "FtdiApi.h"

#include <QLibrary>
#include <QStringList>

#include <memory>

// The vendor's D2XX library (libftd2xx.so, ftd2xx.dll on Windows), loaded at run time where it
// is installed. Without it, every call fails as with no adapter (FT_DEVICE_NOT_FOUND) and
// problem() says the library is missing.
class D2xxRuntimeApi final : public FtdiApi {
public:
    static QStringList defaultLibraryNames();

    explicit D2xxRuntimeApi(const QStringList& candidates = defaultLibraryNames());
    ~D2xxRuntimeApi() override;

    // This is true only once m_api holds resolved entry points; createFtdiApi discards this
    // backend when it is false.
    bool isLoaded() const { return m_api != nullptr; }
    QString fileName() const;

    Ftdi::Status listCount(quint32& count) override;
    Ftdi::Status listDescription(quint32 index, QByteArray& text) override;
    Ftdi::Status listSerialNumber(quint32 index, QByteArray& text) override;
    Ftdi::Status openBySerialNumber(const QByteArray& serialNumber, FtHandle& handle) override;
    Ftdi::Status setBaudRate(FtHandle handle, quint32 baud) override;
    Ftdi::Status setDataCharacteristics(FtHandle handle, quint8 wordLength, quint8 stopBits,
                                        quint8 parity) override;
    Ftdi::Status setFlowControl(FtHandle handle, quint16 flow, quint8 xon, quint8 xoff) override;
    Ftdi::Status setTimeouts(FtHandle handle, quint32 readMs, quint32 writeMs) override;
    Ftdi::Status setLatencyTimer(FtHandle handle, quint8 ms) override;
    Ftdi::Status purge(FtHandle handle, quint32 mask) override;
    Ftdi::Status write(FtHandle handle, const QByteArray& bytes, quint32& written) override;
    Ftdi::Status getStatus(FtHandle handle, quint32& rxBytes) override;
    Ftdi::Status read(FtHandle handle, quint32 size, QByteArray& into) override;
    Ftdi::Status close(FtHandle handle) override;
    FtdiProblem problem() const override;
    // The name matches, case aside, the USB_Library setting value that createFtdiApi checks to
    // choose this backend.
    QString backendName() const override { return QStringLiteral("D2XX"); }

private:
    struct Api;
    bool tryLoad(const QString& name);
    Ftdi::Status listByIndex(quint32 index, quint32 what, QByteArray& text);

    // m_library owns the loaded library, and m_api stays null while no candidate has loaded.
    std::unique_ptr<QLibrary> m_library;
    std::unique_ptr<Api> m_api;
};
