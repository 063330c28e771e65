/*
 * Puts a GpibLibrary behind calls with 16-bit arguments. Each wrapper first calls begin, which
 * registers the four status variables with the library once per library set; after the program has
 * ended it does nothing more than return a failure value. After each library call, refresh copies
 * the thread's status into m_status. A registration failure shows a critical message, marks the
 * program ended and calls the end callback.
 */
#include "Vbib32.h"

#include "platform/Dialogs.h"

VBIB32::VBIB32(Dialogs& dialogs) : m_dialogs(dialogs) {}

void VBIB32::setLibrary(GpibLibrary* library) {
    // A null library falls back to m_none. Clearing m_registered makes the next call register the
    // variables with the new library.
    m_library = library ? library : &m_none;
    m_registered = false;
}

bool VBIB32::ensureRegistered() {
    if (m_registered) return true;
    switch (m_library->RegisterGpibGlobalsForThread(&m_ibsta, &m_iberr, &m_ibcnt, &m_ibcntl)) {
        case 0:
            m_registered = true;
            return true;
        // Code 1: unregister and register once more. The second call's result is not looked at,
        // and registration counts as done.
        case 1:
            m_library->UnregisterGpibGlobalsForThread();
            m_library->RegisterGpibGlobalsForThread(&m_ibsta, &m_iberr, &m_ibcnt, &m_ibcntl);
            m_registered = true;
            return true;
        case 2:
            endProgram(
                QStringLiteral("Operating System is not multi-threaded. Quitting the Program!"),
                true);
            return false;
        case 3:
            endProgram(
                QStringLiteral("Unable to register GPIB thread globals. Quitting the Program!"),
                true);
            return false;
        // Any other code ends the program without unregistering the variables.
        default:
            endProgram(QStringLiteral(
                           "Unknown Error for Registering GPIB Globals!!! Quitting the Program!"),
                       false);
            return false;
    }
}

void VBIB32::endProgram(const QString& message, bool unregister) {
    m_dialogs.messageBox(message, QString(), MsgIcon::Critical, MsgButtons::Ok);
    if (unregister) m_library->UnregisterGpibGlobalsForThread();
    m_ended = true;
    if (m_programEnd) m_programEnd();
}

bool VBIB32::begin() {
    if (!m_ended && ensureRegistered()) return true;
    // The program is on its way out: report what a machine without a board reports, so that
    // no caller goes on to use the bus.
    m_status = NIGLOBAL{qint16(Gpib::ERR), qint16(Gpib::ENEB), 0};
    return false;
}

void VBIB32::refresh() {
    m_ibsta = m_library->ThreadIbsta();
    m_iberr = m_library->ThreadIberr();
    m_ibcnt = m_library->ThreadIbcnt();
    m_ibcntl = m_library->ThreadIbcntl();
    // For example, m_ibsta 0x8100 becomes ibsta -32512 (33024 - 65536).
    m_status.ibsta = qint16(quint16(m_ibsta & 0xFFFF));
    // The libraries leave the error of an earlier failure in place after a call that succeeds;
    // taken as it stands, one read time-out would make every later exchange look failed.
    m_status.iberr = (m_ibsta & Gpib::ERR) ? qint16(m_iberr) : qint16(0);
    m_status.ibcnt = qint16(quint16(m_ibcnt & 0xFFFF));
}

qint16 VBIB32::ibdev(qint16 boardIndex, qint16 pad, qint16 sad, qint16 tmo, qint16 eot,
                     qint16 eos) {
    if (!begin()) return -1;
    const qint32 ud = m_library->ibdev(boardIndex, pad, sad, tmo, eot, eos);
    refresh();
    return qint16(quint16(ud & 0xFFFF));
}

qint16 VBIB32::ibln(qint16 boardIndex, qint16 pad, qint16 sad) {
    // Once the program has ended this reports 0, so no device is seen as listening.
    if (!begin()) return 0;
    qint16 listen = 0;
    m_library->ibln(boardIndex, pad, sad, &listen);
    refresh();
    return listen;
}

void VBIB32::ibclr(qint16 ud) {
    if (!begin()) return;
    m_library->ibclr(ud);
    refresh();
}

void VBIB32::ibwrt(qint16 ud, const QString& text) {
    if (!begin()) return;
    m_library->ibwrt(ud, text.toLatin1());
    refresh();
}

QString VBIB32::ibrd(qint16 ud, const QString& buffer) {
    // Once the program has ended, the buffer comes back unchanged and unread.
    if (!begin()) return buffer;
    QByteArray bytes = buffer.toLatin1();
    m_library->ibrd(ud, bytes);
    refresh();
    return QString::fromLatin1(bytes);
}

void VBIB32::ibonl(qint16 ud, qint16 v) {
    if (!begin()) return;
    m_library->ibonl(ud, v);
    refresh();
}
