#include "caldata/CalFactorData.h"
#include "caldata/RangeCatalogue.h"
#include "caldata/Snapshots.h"
#include "platform/TextFile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace CalFactors;

class TestCalData : public QObject {
    Q_OBJECT
private slots:
    void snapshotsNewestFirstAndInTheirOwnFolder();
    void rangeNames_data();
    void rangeNames();
    void frequencyNames_data();
    void frequencyNames();
    void header();
    void calPrintRows_data();
    void calPrintRows();
    void setCal_data();
    void setCal();
    void factorValues_data();
    void factorValues();
    void calFileRoundTrip();
    void calFileReader_data();
    void calFileReader();
    void calFileOfMoreThan149Lines();
    void calFileWithAHugeLine();
    void proposedName();
    void failedSaveKeepsTheOldFile();
};

void TestCalData::rangeNames_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "Null";
    QTest::newRow("1, lower-case v") << 1 << "200mv DC";
    QTest::newRow("21, capital V") << 21 << "200mV AC";
    QTest::newRow("6 gap") << 6 << "Unused";
    QTest::newRow("52") << 52 << "1GR";
    QTest::newRow("93") << 93 << "PRT 400";
    QTest::newRow("106") << 106 << "10mV/Div (Cal)";
    QTest::newRow("131") << 131 << "Power 20A DC";
    QTest::newRow("134") << 134 << "Unused";
    QTest::newRow("135") << 135 << "Adapter";
    QTest::newRow("144") << 144 << "Adapter";
    QTest::newRow("145") << 145 << "Unused";
    QTest::newRow("149") << 149 << "Unused";
    QTest::newRow("150") << 150 << "Unused";
    QTest::newRow("-1") << -1 << "Unused";
}

void TestCalData::rangeNames() {
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(RangeName(qint16(number)), name);
}

void TestCalData::frequencyNames_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << "10Hz";
    QTest::newRow("9") << 9 << "3.5kHz";
    QTest::newRow("25") << 25 << "1MHz";
    QTest::newRow("26") << 26 << "";
    QTest::newRow("0") << 0 << "";
    QTest::newRow("-3") << -3 << "";
}

void TestCalData::frequencyNames() {
    QFETCH(int, number);
    QFETCH(QString, name);
    QCOMPARE(FrequencyName(qint16(number)), name);
}

void TestCalData::header() {
    const QStringList h = headerCaptions();
    QCOMPARE(h.size(), 66);
    QCOMPARE(h.mid(0, 5), (QStringList{"Positive", "Negative", "Zero", "Misc", "10Hz"}));
    QCOMPARE(h.at(28), QStringLiteral("1MHz"));  // column 29
    QCOMPARE(h.at(29), QString());                // column 30
    QCOMPARE(rangeLabel(1), QStringLiteral("001: 200mv DC"));
    QCOMPARE(rangeLabel(135), QStringLiteral("135: Adapter"));
}

void TestCalData::calPrintRows_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("normal reply") << "100\r-100\r5\r*0\r" << true << QStringList{"100", "-100", "5"};
    QTest::newRow("empty reply") << "" << true << QStringList{};
    QTest::newRow("single line without line end") << "*7" << true << QStringList{};
    QTest::newRow("TIMEOUT places nothing") << "TIMEOUT" << true << QStringList{};
    QTest::newRow("last line is lost even when not the ack") << "1\r2\r3" << true
                                                             << QStringList{"1", "2"};
    QTest::newRow("*0 in the middle keeps later columns") << "1\r*0\r3\r*0\r" << true
                                                          << QStringList{"1", "", "3"};
    QString many;
    for (int i = 0; i < 67; ++i) many += QString::number(i) + QLatin1Char('\r');
    many += QStringLiteral("*0\r");
    QTest::newRow("more lines than factor columns") << many << false << QStringList{};
}

void TestCalData::calPrintRows() {
    QFETCH(QString, reply);
    QFETCH(bool, fits);
    QFETCH(QStringList, cells);
    const auto row = rowFromCalPrint(reply);
    QCOMPARE(row.has_value(), fits);
    if (row) QCOMPARE(*row, cells);
}

void TestCalData::setCal_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("outcome");
    QTest::newRow("done") << "*0\r" << int(WriteOutcome::Written);
    QTest::newRow("refused") << "*9\r" << int(WriteOutcome::Refused);
    QTest::newRow("password needed") << "*7\r" << int(WriteOutcome::PasswordNeeded);
    QTest::newRow("setup password needed is a refusal") << "*6\r" << int(WriteOutcome::Refused);
    QTest::newRow("time-out") << "TIMEOUT" << int(WriteOutcome::Refused);
    QTest::newRow("nothing") << "" << int(WriteOutcome::Refused);
    QTest::newRow("ack not first") << "x\r*0\r" << int(WriteOutcome::Refused);
}

void TestCalData::setCal() {
    QFETCH(QString, reply);
    QFETCH(int, outcome);
    QCOMPARE(int(judgeSetCal(Reply::fromText(reply))), outcome);
    QCOMPARE(setCalCommand(0, 7, -1234), QStringLiteral("CALIBRATION:SETCAL 0,7,-1234"));
    QCOMPARE(calPrintCommand(7), QStringLiteral("CAL:PRINT 7"));
}

void TestCalData::factorValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sendable");
    QTest::addColumn<int>("value");
    QTest::newRow("whole") << "1234" << true << 1234;
    QTest::newRow("negative with blanks") << " -56 " << true << -56;
    QTest::newRow("half to even") << "2.5" << true << 2;
    QTest::newRow("exponent") << "1e3" << true << 1000;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("beyond 32 bits") << "2147483648" << false << 0;
    QTest::newRow("text") << "abc" << false << 0;
    QTest::newRow("number with trailing text") << "12abc" << false << 0;
    QTest::newRow("infinity") << "inf" << false << 0;
}

void TestCalData::factorValues() {
    QFETCH(QString, text);
    QFETCH(bool, sendable);
    QFETCH(int, value);
    const auto v = factorValue(text);
    QCOMPARE(v.has_value(), sendable);
    if (v) QCOMPARE(*v, value);
}

void TestCalData::calFileRoundTrip() {
    QList<QStringList> rows;
    rows << QStringList{"001: 200mv DC", "10", "", "30"};  // empty middle cell
    rows << QStringList{"002: 2V DC"};
    rows << QStringList{QString::fromLatin1("003: 20V \xF4"), "-1"};
    const QByteArray bytes = writeCalFile(rows);
    QCOMPARE(bytes, QByteArray("001: 200mv DC , 10,30,\r\n002: 2V DC , \r\n003: 20V \xF4 , -1,\r\n"));
    const CalFile file = readCalFile(bytes);
    QVERIFY(file.complete);
    QCOMPARE(file.rows.size(), 3);
    QCOMPARE(file.rows[0], (QStringList{"001: 200mv DC", "10", "30"}));
    QCOMPARE(file.rows[1], (QStringList{"002: 2V DC"}));
    QCOMPARE(file.rows[2], (QStringList{QString::fromLatin1("003: 20V \xF4"), "-1"}));
}

void TestCalData::calFileReader_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::newRow("empty file") << QByteArray() << QList<QStringList>{};
    QTest::newRow("LF line ends") << QByteArray("a , 1,\nb , 2,\n")
                                  << QList<QStringList>{{"a", "1"}, {"b", "2"}};
    QTest::newRow("CR line ends") << QByteArray("a , 1,\rb , 2,")
                                  << QList<QStringList>{{"a", "1"}, {"b", "2"}};
    QTest::newRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBF" "a , 1,\r\n")
                                             << QList<QStringList>{{"a", "1"}};
    QTest::newRow("text after the last comma dropped") << QByteArray("a , 1,2,tail")
                                                       << QList<QStringList>{{"a", "1", "2"}};
    QTest::newRow("line without a comma") << QByteArray("just text\r\nb , 2,")
                                          << QList<QStringList>{{}, {"b", "2"}};
    QTest::newRow("binary bytes kept as characters")
        << QByteArray("\x00\x01,\xFF,", 6)
        << QList<QStringList>{{QString::fromLatin1("\x00\x01", 2), QString::fromLatin1("\xFF")}};
    QByteArray wide = "a , ";
    QStringList wideRow{"a"};
    for (int i = 1; i < 80; ++i) {
        wide += QByteArray::number(i) + ",";
        if (i < 67) wideRow << QString::number(i);
    }
    QTest::newRow("fields beyond the last column dropped") << wide << QList<QStringList>{wideRow};
}

void TestCalData::calFileReader() {
    QFETCH(QByteArray, content);
    QFETCH(QList<QStringList>, rows);
    const CalFile file = readCalFile(content);
    QVERIFY(file.complete);
    QCOMPARE(file.rows, rows);
}

void TestCalData::calFileOfMoreThan149Lines() {
    QByteArray content;
    for (int i = 1; i <= 151; ++i) content += "r" + QByteArray::number(i) + " , 5,\r\n";
    const CalFile file = readCalFile(content);
    QVERIFY(!file.complete);
    QCOMPARE(file.rows.size(), 149);
    QCOMPARE(file.rows.last().first(), QStringLiteral("r149"));
}

void TestCalData::calFileWithAHugeLine() {
    const QByteArray content = "a , " + QByteArray(1 << 20, '7') + ",\r\nb , 1,\r\n";
    const CalFile file = readCalFile(content);
    QCOMPARE(file.rows.size(), 2);
    QCOMPARE(file.rows[0].at(1).size(), 1 << 20);
}

void TestCalData::proposedName() {
    QCOMPARE(proposedFileName(QDate(2026, 12, 7)), QStringLiteral("CalibratorBackup-07Dec26.cal"));
    QCOMPARE(proposedFileName(QDate(2031, 5, 23)), QStringLiteral("CalibratorBackup-23May31.cal"));
}

void TestCalData::failedSaveKeepsTheOldFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.cal"));
    QVERIFY(saveFileAtomically(path, "old\r\n"));
    QCOMPARE(readWholeFile(path).value_or(QByteArray()), QByteArray("old\r\n"));
    // A target that cannot be replaced (a directory in the way) fails and leaves nothing behind.
    const QString blocked = dir.filePath(QStringLiteral("sub"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(!saveFileAtomically(blocked, "new"));
    QVERIFY(!saveFileAtomically(dir.filePath(QStringLiteral("missing/dir/b.cal")), "new"));
    QVERIFY(!saveFileAtomically(QString(), "new"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.cal")});
    QVERIFY(!readWholeFile(dir.filePath(QStringLiteral("none.cal"))));
}

void TestCalData::snapshotsNewestFirstAndInTheirOwnFolder() {
    QTemporaryDir root;
    const SnapshotStore store(root.path());
    const QDateTime at(QDate(2026, 12, 13), QTime(2, 30, 0));
    QStringList saved;
    // Three writes in one second, then one a second later.
    for (int k = 0; k < 3; ++k) {
        saved << store.save("SIM00001", SnapshotStore::Kind::Factors, QByteArray::number(k), at);
    }
    saved << store.save("SIM00001", SnapshotStore::Kind::Factors, "3", at.addSecs(1));
    QVERIFY(!saved.contains(QString()));
    QCOMPARE(store.list("SIM00001", SnapshotStore::Kind::Factors),
             (QStringList{saved.at(3), saved.at(2), saved.at(1), saved.at(0)}));
    QVERIFY(saved.at(0).endsWith("/SIM00001/factors-20261213-023000.cal"));
    QVERIFY(saved.at(2).endsWith("/SIM00001/factors-20261213-023000-003.cal"));
    QVERIFY(store.list("SIM00001", SnapshotStore::Kind::Specifications).isEmpty());

    // The serial number is the instrument's text: it never leads out of the store.
    QCOMPARE(store.folder("../../etc"), root.path() + "/etc");
    QCOMPARE(store.folder("A/B C\\D-1_2"), root.path() + "/ABCD-1_2");
    QCOMPARE(store.folder(".."), root.path() + "/unknown");
    QCOMPARE(store.folder(QString()), root.path() + "/unknown");
}

QTEST_GUILESS_MAIN(TestCalData)
#include "tst_caldata.moc"
