#include "GpibBus.h"

#include "platform/Awaiting.h"
#include "platform/Dialogs.h"

#include <QObject>
#include <QThread>

#include <coroutine>
#include <optional>

// The thread a library that may block is called on. It is one thread for as long as the library
// is in use, because the library keeps its status, and on Windows the registered variables, per
// thread. Calls run one after another in the order they were handed over.
class GpibLibraryThread {
public:
    GpibLibraryThread() {
        m_thread.setObjectName(QStringLiteral("GPIB library"));
        m_worker.moveToThread(&m_thread);
        m_thread.start();
    }
    ~GpibLibraryThread() {
        // Queued behind every call already handed over, so each of them still runs and hands
        // its result back.
        QMetaObject::invokeMethod(&m_worker, [this] { m_thread.quit(); }, Qt::QueuedConnection);
        m_thread.wait();
    }

    // Runs job on this thread, then done as an event of home's thread.
    template <typename Job, typename Done>
    void run(Job job, QObject* home, Done done) {
        QMetaObject::invokeMethod(
            &m_worker,
            [job = std::move(job), home, done = std::move(done)]() mutable {
                job();
                QMetaObject::invokeMethod(home, std::move(done), Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_worker;
};

namespace {
// co_await LibraryCall(thread, home, job): job runs on the library's thread while the awaiting
// thread goes on with its events; the coroutine resumes there, from home's events, with job's
// result. Should home go first, the coroutine is never resumed: what it would touch is gone.
template <typename Job>
class LibraryCall {
public:
    using Result = std::invoke_result_t<Job&>;

    LibraryCall(GpibLibraryThread& thread, QObject& home, Job job)
        : m_thread(thread), m_home(home), m_job(std::move(job)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        // The result is written before the resume is posted, and read after it is delivered.
        m_thread.run([this] { m_result = m_job(); }, &m_home, [waiting] { waiting.resume(); });
    }
    Result await_resume() { return std::move(*m_result); }

private:
    GpibLibraryThread& m_thread;
    QObject& m_home;
    Job m_job;
    std::optional<Result> m_result;
};
}  // namespace

GpibBus::GpibBus(Dialogs& dialogs) : m_dialogs(dialogs) {}

GpibBus::~GpibBus() = default;

void GpibBus::setLibrary(GpibLibrary* library, Clock* clock) {
    // Calls already handed to the old library end there before it is let go.
    m_thread.reset();
    m_library = library ? library : &m_none;
    m_clock = clock;
    m_registered = false;
}

template <typename Fn>
auto GpibBus::onLibraryThread(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, GpibLibrary&>> {
    GpibLibrary* library = m_library;
    if (!library->callsMayBlock()) {
        auto result = fn(*library);
        // What the in-process bus answered at once still takes a real bus's time.
        const int owedMs = library->takeWaitMs();
        if (owedMs > 0 && m_clock) co_await ClockDelay(*m_clock, owedMs);
        co_return result;
    }
    if (!m_thread) m_thread = std::make_unique<GpibLibraryThread>();
    LibraryCall call(*m_thread, m_home, [library, &fn] { return fn(*library); });
    auto result = co_await call;
    co_return result;
}

template <typename Result, typename Fn>
QCoro::Task<Result> GpibBus::call(Fn fn) {
    auto andStatus = [this, fn = std::move(fn)](GpibLibrary& library) mutable {
        Result value = fn(library);
        return Outcome<Result>{std::move(value), refresh(library)};
    };
    const Outcome<Result> outcome = co_await onLibraryThread(std::move(andStatus));
    m_status = outcome.status;
    co_return outcome.value;
}

QCoro::Task<bool> GpibBus::ensureRegistered() {
    if (m_registered) co_return true;
    auto registration = [this](GpibLibrary& library) {
        const qint32 first =
            library.RegisterGpibGlobalsForThread(&m_ibsta, &m_iberr, &m_ibcnt, &m_ibcntl);
        if (first == 1) {
            library.UnregisterGpibGlobalsForThread();
            library.RegisterGpibGlobalsForThread(&m_ibsta, &m_iberr, &m_ibcnt, &m_ibcntl);
        }
        return first;
    };
    const qint32 result = co_await onLibraryThread(std::move(registration));
    if (result == 0 || result == 1) {
        m_registered = true;
        co_return true;
    }
    QString message;
    switch (result) {
        case 2:
            message =
                QStringLiteral("Operating System is not multi-threaded. Quitting the Program!");
            break;
        case 3:
            message =
                QStringLiteral("Unable to register GPIB thread globals. Quitting the Program!");
            break;
        default:
            message = QStringLiteral(
                "Unknown Error for Registering GPIB Globals!!! Quitting the Program!");
            break;
    }
    co_await endProgram(message, result == 2 || result == 3);
    co_return false;
}

QCoro::Task<> GpibBus::endProgram(const QString& message, bool unregister) {
    co_await m_dialogs.ask(message, QString(), MsgIcon::Critical, MsgButtons::Ok);
    // Ended before the unregistration is awaited: a call made meanwhile leaves the library alone.
    m_ended = true;
    if (unregister) {
        auto unregistration = [](GpibLibrary& library) {
            return library.UnregisterGpibGlobalsForThread();
        };
        co_await onLibraryThread(std::move(unregistration));
    }
    if (m_programEnd) m_programEnd();
}

QCoro::Task<bool> GpibBus::begin() {
    if (!m_ended) {
        const bool registered = co_await ensureRegistered();
        if (registered) co_return true;
    }
    // The program is on its way out: report what a machine without a board reports, so that
    // no caller goes on to use the bus.
    m_status = GpibStatus{qint16(Gpib::ERR), qint16(Gpib::ENEB), 0};
    co_return false;
}

GpibStatus GpibBus::refresh(GpibLibrary& library) {
    m_ibsta = library.ThreadIbsta();
    m_iberr = library.ThreadIberr();
    m_ibcnt = library.ThreadIbcnt();
    m_ibcntl = library.ThreadIbcntl();
    GpibStatus status;
    status.ibsta = qint16(quint16(m_ibsta & 0xFFFF));
    // The libraries leave the error of an earlier failure in place after a call that succeeds;
    // taken as it stands, one read time-out would make every later exchange look failed.
    status.iberr = (m_ibsta & Gpib::ERR) ? qint16(m_iberr) : qint16(0);
    status.ibcnt = qint16(quint16(m_ibcnt & 0xFFFF));
    return status;
}

QCoro::Task<qint16> GpibBus::ibdevAsync(qint16 boardIndex, qint16 pad, qint16 sad, qint16 tmo,
                                       qint16 eot, qint16 eos) {
    const bool ready = co_await begin();
    if (!ready) co_return qint16(-1);
    auto open = [=](GpibLibrary& library) {
        return library.ibdev(boardIndex, pad, sad, tmo, eot, eos);
    };
    const qint32 ud = co_await call<qint32>(std::move(open));
    co_return qint16(quint16(ud & 0xFFFF));
}

QCoro::Task<qint16> GpibBus::iblnAsync(qint16 boardIndex, qint16 pad, qint16 sad) {
    const bool ready = co_await begin();
    if (!ready) co_return qint16(0);
    auto listener = [=](GpibLibrary& library) {
        qint16 listen = 0;
        library.ibln(boardIndex, pad, sad, &listen);
        return listen;
    };
    const qint16 listen = co_await call<qint16>(std::move(listener));
    co_return listen;
}

QCoro::Task<> GpibBus::ibclrAsync(qint16 ud) {
    const bool ready = co_await begin();
    if (!ready) co_return;
    auto clear = [ud](GpibLibrary& library) { return library.ibclr(ud); };
    co_await call<qint32>(std::move(clear));
}

QCoro::Task<> GpibBus::ibwrtAsync(qint16 ud, QString text) {
    const bool ready = co_await begin();
    if (!ready) co_return;
    auto write = [ud, bytes = text.toLatin1()](GpibLibrary& library) {
        return library.ibwrt(ud, bytes);
    };
    co_await call<qint32>(std::move(write));
}

QCoro::Task<QString> GpibBus::ibrdAsync(qint16 ud, QString buffer) {
    const bool ready = co_await begin();
    if (!ready) co_return buffer;
    auto read = [ud, bytes = buffer.toLatin1()](GpibLibrary& library) mutable {
        library.ibrd(ud, bytes);
        return bytes;
    };
    const QByteArray bytes = co_await call<QByteArray>(std::move(read));
    co_return QString::fromLatin1(bytes);
}

QCoro::Task<> GpibBus::ibonlAsync(qint16 ud, qint16 v) {
    const bool ready = co_await begin();
    if (!ready) co_return;
    auto online = [ud, v](GpibLibrary& library) { return library.ibonl(ud, v); };
    co_await call<qint32>(std::move(online));
}

