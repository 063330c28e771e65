/*
 * Tests RuntimeGpibLibrary, which loads the first usable GPIB library from a list of file names
 * and forwards the ib* and thread-status calls to it. With no library on the machine, every call
 * must fail with ERR and ENEB. The other tests load fake libraries built from fake_gpib.cpp, whose
 * paths arrive through the FAKE_GPIB_* macros, and skip where those were not built. The fake ibdev
 * returns fake_id()*100 plus the primary address, so 115 and 215 tell which library answered. A
 * library resolving fake_id to this executable's version, which returns 99, would give 9915
 * instead.
 */
#include <QtTest>
#include <memory>

#include "platform/RuntimeGpibLibrary.h"

// The stand-in libraries call a function of this name inside themselves; each must reach its
// own, never this one.
extern "C" Q_DECL_EXPORT int fake_id() { return 99; }

namespace {
#ifdef FAKE_GPIB_LINUX
// Shape paths supplied by the build. Each fake library is fake_gpib.cpp compiled with different
// FAKE_* switches.
const QString LinuxShape = QStringLiteral(FAKE_GPIB_LINUX);
const QString NiShape = QStringLiteral(FAKE_GPIB_NI);
const QString IncompleteShape = QStringLiteral(FAKE_GPIB_INCOMPLETE);
#define NEEDS_FAKES()
#else
// Empty names keep the data functions compiling where the fakes are not built, and every test that
// uses them skips first.
const QString LinuxShape, NiShape, IncompleteShape;
#define NEEDS_FAKES() QSKIP("the stand-in libraries are built on Unix only")
#endif

enum class Call { Ibdev, Ibln, Ibclr, Ibwrt, Ibrd, Ibonl };
}  // namespace

// Registered so QTest data columns can carry Call values.
Q_DECLARE_METATYPE(Call)

class TestGpibLibrary : public QObject {
    Q_OBJECT
private slots:
    void noLibraryOnThisMachine_data();
    void noLibraryOnThisMachine();
    void firstCompleteLibraryIsUsed();
    void callsReachTheLibrary();
    void longCount_data();
    void longCount();
    void registrationOnlyWhereTheLibraryHasIt();
    void librariesKeepTheirNamesToThemselves();
};

void TestGpibLibrary::noLibraryOnThisMachine_data() {
    QTest::addColumn<Call>("call");
    QTest::newRow("ibdev") << Call::Ibdev;
    QTest::newRow("ibln") << Call::Ibln;
    QTest::newRow("ibclr") << Call::Ibclr;
    QTest::newRow("ibwrt") << Call::Ibwrt;
    QTest::newRow("ibrd") << Call::Ibrd;
    QTest::newRow("ibonl") << Call::Ibonl;
}

void TestGpibLibrary::noLibraryOnThisMachine() {
    QFETCH(Call, call);
    RuntimeGpibLibrary library;
    // Only a machine without any GPIB library can exercise this failure path.
    if (library.isLoaded()) QSKIP("this machine has a GPIB library");
    QVERIFY(library.fileName().isEmpty());
    // Without a board nothing waits for a device: the calls fail at once.
    QVERIFY(!library.callsMayBlock());
    // The load report names every default library that was tried and not loaded.
    for (const QString& name : RuntimeGpibLibrary::defaultLibraryNames())
        QVERIFY2(library.loadReport().contains(name), qPrintable(library.loadReport()));

    qint16 listen = 1;
    QByteArray buffer(8, ' ');
    qint32 status = 0;
    switch (call) {
        case Call::Ibdev:
            // -1 is the failed descriptor; the reason is then read from ThreadIbsta and
            // ThreadIberr, as for the other calls.
            QCOMPARE(library.ibdev(0, 15, 0, 13, 1, 0x40A), -1);
            status = library.ThreadIbsta();
            break;
        case Call::Ibln:
            status = library.ibln(0, 15, 0, &listen);
            QCOMPARE(listen, qint16(0));
            break;
        case Call::Ibclr:
            status = library.ibclr(1);
            break;
        case Call::Ibwrt:
            status = library.ibwrt(1, "*IDN?");
            break;
        case Call::Ibrd:
            status = library.ibrd(1, buffer);
            QCOMPARE(buffer, QByteArray(8, ' '));
            break;
        case Call::Ibonl:
            status = library.ibonl(1, 0);
            break;
    }
    QVERIFY(status & Gpib::ERR);
    QVERIFY(library.ThreadIbsta() & Gpib::ERR);
    QCOMPARE(library.ThreadIberr(), Gpib::ENEB);
    // Even with no library, registration answers 0 rather than an error.
    QCOMPARE(library.RegisterGpibGlobalsForThread(nullptr, nullptr, nullptr, nullptr), 0);
}

void TestGpibLibrary::firstCompleteLibraryIsUsed() {
    NEEDS_FAKES();
    const QString missing = QStringLiteral("/nonexistent/libgpib.so.0");
    // Tried in order: the missing path fails to load, and the incomplete shape loads but lacks
    // ibrd, so it is dropped. The complete NI shape wins before the Linux shape is reached.
    RuntimeGpibLibrary library({missing, IncompleteShape, NiShape, LinuxShape});
    QVERIFY(library.isLoaded());
    QCOMPARE(library.fileName(), NiShape);
    QVERIFY(library.loadReport().contains(missing));
    QVERIFY2(library.loadReport().contains(IncompleteShape + QStringLiteral(": no ibrd")),
             qPrintable(library.loadReport()));
    // 204 is the NI shape's fake_id of 2 times 100, plus address 4.
    QCOMPARE(library.ibdev(0, 4, 0, 13, 1, 0x40A), 204);
}

void TestGpibLibrary::callsReachTheLibrary() {
    NEEDS_FAKES();
    RuntimeGpibLibrary library({LinuxShape});
    QVERIFY(library.isLoaded());
    // A board's library waits for its devices: the wrappers call it off the awaiting thread.
    QVERIFY(library.callsMayBlock());

    QCOMPARE(library.ibdev(0, 15, 0, 13, 1, 0x40A), 115);
    // The fake ibdev leaves timeout*10000+eos in the count: 13*10000 + 0x40A = 131034.
    QCOMPARE(library.ThreadIbcnt(), 13 * 10000 + 0x40A);

    qint16 listen = 0;
    library.ibln(0, 15, 0, &listen);
    // The fake reports a listener only at address 15.
    QCOMPARE(listen, qint16(1));
    library.ibln(0, 14, 0, &listen);
    QCOMPARE(listen, qint16(0));

    // The fake ibclr sets status 0x8100 and error 2, which must come through the wrapper
    // unchanged.
    QCOMPARE(library.ibclr(115), 0x8100);
    QCOMPARE(library.ThreadIberr(), 2);

    library.ibwrt(115, QByteArray("*IDN?\n"));
    QCOMPARE(library.ThreadIbcnt(), 6);
    QByteArray buffer(128, ' ');
    // ibrd copies the 6 stored bytes into the 128-byte buffer, leaving the other 122 as spaces,
    // and sets the count to 6.
    QCOMPARE(library.ibrd(115, buffer), 0x2100);
    QCOMPARE(buffer, QByteArray("*IDN?\n") + QByteArray(122, ' '));
    QCOMPARE(library.ThreadIbcnt(), 6);

    QByteArray small(3, ' ');
    // A 3-byte buffer bounds the copy, so only the first 3 of the 6 stored bytes arrive.
    library.ibrd(115, small);
    QCOMPARE(small, QByteArray("*ID"));
}

void TestGpibLibrary::longCount_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<qint32>("offset");
    // The Linux shape's ThreadIbcntl adds 1000000 to the count, so a 5-byte write reads back
    // 1000005. The NI shape lacks that function, and the wrapper answers with ThreadIbcnt's 5
    // instead.
    QTest::newRow("linux-gpib has ThreadIbcntl") << LinuxShape << qint32(1000000);
    QTest::newRow("NI-488.2 has only ThreadIbcnt") << NiShape << qint32(0);
}

void TestGpibLibrary::longCount() {
    NEEDS_FAKES();
    QFETCH(QString, shape);
    QFETCH(qint32, offset);
    RuntimeGpibLibrary library({shape});
    QVERIFY(library.isLoaded());
    library.ibwrt(100, QByteArray("READ?"));
    QCOMPARE(library.ThreadIbcnt(), 5);
    QCOMPARE(library.ThreadIbcntl(), 5 + offset);
}

void TestGpibLibrary::registrationOnlyWhereTheLibraryHasIt() {
    NEEDS_FAKES();
    // The linux shape exports registration calls that refuse (3). Only gpib-32.dll really has
    // them; anywhere else registration succeeds without asking the library.
    RuntimeGpibLibrary library({LinuxShape});
    qint32 ibsta = 0, iberr = 0, ibcnt = 0, ibcntl = 0;
#ifdef Q_OS_WIN
    // On Windows the call reaches the library, whose fake refuses with 3.
    QCOMPARE(library.RegisterGpibGlobalsForThread(&ibsta, &iberr, &ibcnt, &ibcntl), 3);
#else
    QCOMPARE(library.RegisterGpibGlobalsForThread(&ibsta, &iberr, &ibcnt, &ibcntl), 0);
#endif
    QCOMPARE(library.UnregisterGpibGlobalsForThread(), 0);
}

void TestGpibLibrary::librariesKeepTheirNamesToThemselves() {
    NEEDS_FAKES();
    // Two shapes loaded at once must each keep their own fake_id and their own count state.
    RuntimeGpibLibrary first({LinuxShape});
    RuntimeGpibLibrary second({NiShape});
    QVERIFY(first.isLoaded());
    QVERIFY(second.isLoaded());
    QCOMPARE(first.ibdev(0, 15, 0, 13, 1, 0x40A), 115);
    QCOMPARE(second.ibdev(0, 15, 0, 13, 1, 0x40A), 215);
    second.ibwrt(1, QByteArray("ABC"));
    first.ibwrt(1, QByteArray("LONGER"));
    // Each library keeps its own last count: 3 for ABC and 6 for LONGER, even though first was
    // written after second.
    QCOMPARE(second.ThreadIbcnt(), 3);
    QCOMPARE(first.ThreadIbcnt(), 6);
}

QTEST_GUILESS_MAIN(TestGpibLibrary)
#include "tst_gpib_library.moc"
