#include "RuntimeGpibLibrary.h"

#include <type_traits>

#ifdef Q_OS_WIN
#define GPIB_CALL __stdcall
#else
#define GPIB_CALL
#endif

// The C signatures the libraries export. Byte counts are as wide as a C long: 32 bits in
// gpib-32.dll, the width of size_t in linux-gpib and NI-488.2 for Linux.
struct RuntimeGpibLibrary::Api {
    int(GPIB_CALL* ibdev)(int, int, int, int, int, int) = nullptr;
    int(GPIB_CALL* ibln)(int, int, int, short*) = nullptr;
    int(GPIB_CALL* ibclr)(int) = nullptr;
    int(GPIB_CALL* ibwrt)(int, const void*, long) = nullptr;
    int(GPIB_CALL* ibrd)(int, void*, long) = nullptr;
    int(GPIB_CALL* ibonl)(int, int) = nullptr;
    int(GPIB_CALL* ThreadIbsta)() = nullptr;
    int(GPIB_CALL* ThreadIberr)() = nullptr;
    int(GPIB_CALL* ThreadIbcnt)() = nullptr;
    long(GPIB_CALL* ThreadIbcntl)() = nullptr;
    int(GPIB_CALL* Register)(int*, int*, int*, long*) = nullptr;
    int(GPIB_CALL* Unregister)() = nullptr;
};

QStringList RuntimeGpibLibrary::defaultLibraryNames() {
#ifdef Q_OS_WIN
    return {QStringLiteral("gpib-32.dll")};
#else
    return {QStringLiteral("libgpib.so.0"), QStringLiteral("libni4882.so"),
            QStringLiteral("libgpibapi.so")};
#endif
}

RuntimeGpibLibrary::RuntimeGpibLibrary(const QStringList& candidates) {
    for (const QString& name : candidates) {
        if (tryLoad(name)) return;
    }
}

RuntimeGpibLibrary::~RuntimeGpibLibrary() {
    m_api.reset();
    if (m_library) m_library->unload();
}

QString RuntimeGpibLibrary::fileName() const {
    return m_library ? m_library->fileName() : QString();
}

bool RuntimeGpibLibrary::tryLoad(const QString& name) {
    auto library = std::make_unique<QLibrary>(name);
    // Every one of these libraries exports the same names (ibdev, ibsta, ...). Loading with
    // local binding keeps each library's names to itself and makes the library use its own
    // definitions first, so two GPIB libraries on one machine cannot cross their calls.
    // The sanitizer runtime of a sanitized build aborts on a deep-bound load (its interceptors
    // must stay first), so such a build binds the ordinary way and gives up that guard.
#if defined(Q_OS_LINUX) && !defined(CALSETUP_SANITIZED)
    library->setLoadHints(QLibrary::DeepBindHint);
#endif
    if (!library->load()) {
        m_report += name + QStringLiteral(": ") + library->errorString() + QLatin1Char('\n');
        return false;
    }

    auto api = std::make_unique<Api>();
    QStringList missing;
    const auto need = [&](auto& slot, const char* symbol) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library->resolve(symbol));
        if (!slot) missing << QLatin1String(symbol);
    };
    need(api->ibdev, "ibdev");
    need(api->ibln, "ibln");
    need(api->ibclr, "ibclr");
    need(api->ibwrt, "ibwrt");
    need(api->ibrd, "ibrd");
    need(api->ibonl, "ibonl");
    need(api->ThreadIbsta, "ThreadIbsta");
    need(api->ThreadIberr, "ThreadIberr");
    need(api->ThreadIbcnt, "ThreadIbcnt");
    if (!missing.isEmpty()) {
        m_report +=
            name + QStringLiteral(": no ") + missing.join(QStringLiteral(", ")) + QLatin1Char('\n');
        library->unload();
        return false;
    }
    api->ThreadIbcntl =
        reinterpret_cast<decltype(api->ThreadIbcntl)>(library->resolve("ThreadIbcntl"));
#ifdef Q_OS_WIN
    api->Register =
        reinterpret_cast<decltype(api->Register)>(library->resolve("RegisterGpibGlobalsForThread"));
    api->Unregister = reinterpret_cast<decltype(api->Unregister)>(
        library->resolve("UnregisterGpibGlobalsForThread"));
#endif

    m_library = std::move(library);
    m_api = std::move(api);
    return true;
}

qint32 RuntimeGpibLibrary::ibdev(qint32 boardIndex, qint32 pad, qint32 sad, qint32 tmo, qint32 eot,
                                 qint32 eos) {
    if (!m_api) return m_none.ibdev(boardIndex, pad, sad, tmo, eot, eos);
    return m_api->ibdev(boardIndex, pad, sad, tmo, eot, eos);
}

qint32 RuntimeGpibLibrary::ibln(qint32 ud, qint32 pad, qint32 sad, qint16* listen) {
    if (!m_api) return m_none.ibln(ud, pad, sad, listen);
    short found = 0;
    const qint32 status = m_api->ibln(ud, pad, sad, &found);
    if (listen) *listen = found;
    return status;
}

qint32 RuntimeGpibLibrary::ibclr(qint32 ud) {
    if (!m_api) return m_none.ibclr(ud);
    return m_api->ibclr(ud);
}

qint32 RuntimeGpibLibrary::ibwrt(qint32 ud, const QByteArray& data) {
    if (!m_api) return m_none.ibwrt(ud, data);
    return m_api->ibwrt(ud, data.constData(), long(data.size()));
}

qint32 RuntimeGpibLibrary::ibrd(qint32 ud, QByteArray& buffer) {
    if (!m_api) return m_none.ibrd(ud, buffer);
    return m_api->ibrd(ud, buffer.data(), long(buffer.size()));
}

qint32 RuntimeGpibLibrary::ibonl(qint32 ud, qint32 v) {
    if (!m_api) return m_none.ibonl(ud, v);
    return m_api->ibonl(ud, v);
}

qint32 RuntimeGpibLibrary::RegisterGpibGlobalsForThread(qint32* ibsta, qint32* iberr, qint32* ibcnt,
                                                        qint32* ibcntl) {
    if (!m_api || !m_api->Register) return 0;
    // Only gpib-32.dll has the call, and there a long is 32 bits wide like the variable.
    static_assert(sizeof(int) == sizeof(qint32));
    return m_api->Register(ibsta, iberr, ibcnt, reinterpret_cast<long*>(ibcntl));
}

qint32 RuntimeGpibLibrary::UnregisterGpibGlobalsForThread() {
    if (!m_api || !m_api->Unregister) return 0;
    return m_api->Unregister();
}

qint32 RuntimeGpibLibrary::ThreadIbsta() const {
    return m_api ? m_api->ThreadIbsta() : m_none.ThreadIbsta();
}

qint32 RuntimeGpibLibrary::ThreadIberr() const {
    return m_api ? m_api->ThreadIberr() : m_none.ThreadIberr();
}

qint32 RuntimeGpibLibrary::ThreadIbcnt() const {
    return m_api ? m_api->ThreadIbcnt() : m_none.ThreadIbcnt();
}

qint32 RuntimeGpibLibrary::ThreadIbcntl() const {
    if (!m_api) return m_none.ThreadIbcntl();
    if (!m_api->ThreadIbcntl) return m_api->ThreadIbcnt();
    return qint32(m_api->ThreadIbcntl());
}
