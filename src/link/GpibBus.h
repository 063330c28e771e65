#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <type_traits>

#include "LinkStatus.h"
#include "platform/GpibLibrary.h"

class Clock;
class Dialogs;
class GpibLibraryThread;

// The status values after the last wrapped GPIB call, as the callers test them.
struct GpibStatus {
    qint16 ibsta = 0;  // the low 16 bits of the thread's status, signed
    qint16 iberr = 0;  // the error code; 0 unless the call failed
    qint16 ibcnt = 0;  // the low 16 bits of the thread's count, signed
};

// The GPIB wrappers, one set for the program. Each registers the thread's status variables with
// the library before the first call of the run, makes one library call with its 16-bit arguments
// sign-extended, and then refreshes `status`.
//
// A library whose calls may block (a board's driver) is called on one thread these wrappers own,
// so the thread that awaits a call keeps handling its events; registration, the call and the
// status after it all happen there, since the library keeps its status per thread. A library
// that answers in-process is called on the awaiting thread, and its calls end at once.
class GpibBus {
public:
    explicit GpibBus(Dialogs& dialogs);
    ~GpibBus();

    // nullptr: the machine has no GPIB library. The clock is what an in-process bus's owed
    // waits (a read nobody answers) are waited out on. A change of library waits for the calls
    // still running on the old one.
    void setLibrary(GpibLibrary* library, Clock* clock = nullptr);
    // Ends the program after one of the three registration failures has been shown: the
    // application closes its windows and keeps its settings.
    void setProgramEnd(std::function<void()> end) { m_programEnd = std::move(end); }
    // True once a registration failure has ended the program. The wrappers then leave the
    // library alone and report error 7, and a caller stops without a message of its own.
    bool ended() const { return m_ended; }
    bool registered() const { return m_registered; }

    // The wrappers, awaited.
    // A descriptor: the low 16 bits of the library's, signed, so 0xFFFF is the failure -1.
    QCoro::Task<qint16> ibdevAsync(qint16 boardIndex, qint16 pad, qint16 sad, qint16 tmo,
                                   qint16 eot, qint16 eos);
    // Non-zero when a device listens at pad.
    QCoro::Task<qint16> iblnAsync(qint16 boardIndex, qint16 pad, qint16 sad);
    QCoro::Task<> ibclrAsync(qint16 ud);
    // The text as single-byte characters, its length as the byte count.
    QCoro::Task<> ibwrtAsync(qint16 ud, QString text);
    // The buffer, filled from its start with what was read; its length sizes the read.
    QCoro::Task<QString> ibrdAsync(qint16 ud, QString buffer);
    QCoro::Task<> ibonlAsync(qint16 ud, qint16 v);

    const GpibStatus& status() const { return m_status; }
    qint16 iberr() const { return m_status.iberr; }
    // Whether a GPIB library was found on this machine.
    bool installed() const { return m_library != &m_none; }
    // Open while a device is; the interface missing or the board failing.
    LinkStatus& linkStatus() { return m_linkStatus; }

private:
    template <typename Result>
    struct Outcome {
        Result value;
        GpibStatus status;
    };

    // Runs fn(library) where the library is to be called: at once, or on the library's thread.
    template <typename Fn>
    auto onLibraryThread(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, GpibLibrary&>>;
    // One wrapped call: fn(library), then the status it left.
    template <typename Result, typename Fn>
    QCoro::Task<Result> call(Fn fn);

    QCoro::Task<bool> begin();
    QCoro::Task<bool> ensureRegistered();
    QCoro::Task<> endProgram(const QString& message, bool unregister);
    // The status the last call left, read on the thread that made it.
    GpibStatus refresh(GpibLibrary& library);

    Dialogs& m_dialogs;
    NoGpibLibrary m_none;
    GpibLibrary* m_library = &m_none;
    Clock* m_clock = nullptr;
    // Where calls on the library's thread hand their results back: on the thread that made
    // these wrappers. It goes after that thread, which waits for its calls when it goes.
    QObject m_home;
    std::unique_ptr<GpibLibraryThread> m_thread;
    std::function<void()> m_programEnd;
    bool m_registered = false;
    bool m_ended = false;

    // The variables registered with the library: status, error, count, long count. Only the
    // thread that calls the library touches them.
    qint32 m_ibsta = 0;
    qint32 m_iberr = 0;
    qint32 m_ibcnt = 0;
    qint32 m_ibcntl = 0;
    GpibStatus m_status;
    LinkStatus m_linkStatus;
};
