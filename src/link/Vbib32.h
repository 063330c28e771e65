#pragma once

#include <QString>
#include <functional>

#include "platform/GpibLibrary.h"

class Dialogs;

// The status values after the last wrapped GPIB call, as the callers test them.
struct NIGLOBAL {
    qint16 ibsta = 0;  // the low 16 bits of the thread's status, signed
    qint16 iberr = 0;  // the error code; 0 unless the call failed
    qint16 ibcnt = 0;  // the low 16 bits of the thread's count, signed
};

// The GPIB wrappers, one set for the program. Each registers the thread's status variables with
// the library before the first call of the run, makes one library call with its 16-bit arguments
// sign-extended, and then refreshes `status`.
class VBIB32 {
public:
    explicit VBIB32(Dialogs& dialogs);

    // nullptr: the machine has no GPIB library.
    void setLibrary(GpibLibrary* library);
    // Ends the program after one of the three registration failures has been shown: the
    // application closes its windows and keeps its settings.
    void setProgramEnd(std::function<void()> end) { m_programEnd = std::move(end); }
    // True once a registration failure has ended the program. The wrappers then leave the
    // library alone and report error 7, and a caller stops without a message of its own.
    bool ended() const { return m_ended; }
    bool registered() const { return m_registered; }

    // A descriptor: the low 16 bits of the library's, signed, so 0xFFFF is the failure -1.
    qint16 ibdev(qint16 boardIndex, qint16 pad, qint16 sad, qint16 tmo, qint16 eot, qint16 eos);
    // Non-zero when a device listens at pad.
    qint16 ibln(qint16 boardIndex, qint16 pad, qint16 sad);
    void ibclr(qint16 ud);
    // The text as single-byte characters, its length as the byte count.
    void ibwrt(qint16 ud, const QString& text);
    // The buffer, filled from its start with what was read; its length sizes the read.
    QString ibrd(qint16 ud, const QString& buffer);
    void ibonl(qint16 ud, qint16 v);

    const NIGLOBAL& status() const { return m_status; }
    qint16 iberr() const { return m_status.iberr; }

private:
    bool ensureRegistered();
    void endProgram(const QString& message, bool unregister);
    bool begin();
    void refresh();

    Dialogs& m_dialogs;
    NoGpibLibrary m_none;
    GpibLibrary* m_library = &m_none;
    std::function<void()> m_programEnd;
    bool m_registered = false;
    bool m_ended = false;

    // The variables registered with the library: status, error, count, long count.
    qint32 m_ibsta = 0;
    qint32 m_iberr = 0;
    qint32 m_ibcnt = 0;
    qint32 m_ibcntl = 0;
    NIGLOBAL m_status;
};
