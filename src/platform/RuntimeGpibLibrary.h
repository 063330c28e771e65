#pragma once

#include <QLibrary>
#include <QStringList>
#include <memory>

#include "GpibLibrary.h"

// The GPIB library of the machine, loaded when the program starts: linux-gpib, or NI-488.2 for
// Linux (new and old name), or NI's gpib-32.dll on Windows. Without one, it behaves as
// NoGpibLibrary. The libraries differ where this class smooths them over: only the Windows
// library has the registration calls (elsewhere registration succeeds at once), and NI's Linux
// library has no ThreadIbcntl (ThreadIbcnt stands in for it).
class RuntimeGpibLibrary final : public GpibLibrary {
public:
    static QStringList defaultLibraryNames();

    // Tries the names in order and keeps the first library that has every call the program
    // needs.
    explicit RuntimeGpibLibrary(const QStringList& candidates = defaultLibraryNames());
    ~RuntimeGpibLibrary() override;

    bool isLoaded() const { return m_library != nullptr; }
    // The file of the library in use; "" when none was loaded.
    QString fileName() const;
    // Why each name tried before the one in use was passed over, one line per name.
    QString loadReport() const { return m_report; }

    // A loaded library drives a board: its reads wait for the device up to the time-out.
    bool callsMayBlock() const override { return isLoaded(); }
    qint32 ibdev(qint32 boardIndex, qint32 pad, qint32 sad, qint32 tmo, qint32 eot,
                 qint32 eos) override;
    qint32 ibln(qint32 ud, qint32 pad, qint32 sad, qint16* listen) override;
    qint32 ibclr(qint32 ud) override;
    qint32 ibwrt(qint32 ud, const QByteArray& data) override;
    qint32 ibrd(qint32 ud, QByteArray& buffer) override;
    qint32 ibonl(qint32 ud, qint32 v) override;
    qint32 RegisterGpibGlobalsForThread(qint32* ibsta, qint32* iberr, qint32* ibcnt,
                                        qint32* ibcntl) override;
    qint32 UnregisterGpibGlobalsForThread() override;
    qint32 ThreadIbsta() const override;
    qint32 ThreadIberr() const override;
    qint32 ThreadIbcnt() const override;
    qint32 ThreadIbcntl() const override;

private:
    struct Api;
    bool tryLoad(const QString& name);

    std::unique_ptr<QLibrary> m_library;
    std::unique_ptr<Api> m_api;
    NoGpibLibrary m_none;
    QString m_report;
};
