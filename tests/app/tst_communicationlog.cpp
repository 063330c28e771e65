/*
 * Tests the communication log window against a simulated instrument on port 1. Each test builds a
 * LogBench and opens a CommunicationLogWindow over the session's ExchangeLog. It then runs
 * exchanges or adds entries straight to the log, and checks the table's rows, scrolling, copying,
 * saving through the faked file dialog, clearing, and the main window's View menu. Column 1 holds
 * the link name, column 2 the event and column 3 the text.
 */
#include "app/CommunicationLogWindow.h"
#include "app/MainWindow.h"
#include "common/BlockingExchanges.h"
#include "common/SerialBench.h"
#include "drivers/ExchangeLog.h"
#include "platform/TextFile.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

namespace {
// The simulated instrument on port 1, the log window over the session's log.
struct LogBench : SerialBench {
    LogBench() {
        instrumentOn(1);
        // Puts the session's driver on the port the instrument was placed on, so exchanges reach
        // the simulation.
        ctx.CurrentDriver->setSerialPort(&DVM1Comm);
    }
    void exchange(const QStringList& commands) {
        // Each command is sent and waited on in turn before this returns, so the log already holds
        // its entries when a test reads the table.
        QObject owner;
        Operation op = ctx.session.begin(&owner);
        for (const QString& command : commands) Blocking::send(op, command, true, 5, 1);
    }
    ExchangeLog& log() { return ctx.session.log(); }
};

// Reads a cell's display text through the model, as the view shows it.
QString cell(const QTableView& table, int row, int column) {
    return table.model()->index(row, column).data().toString();
}

// Builds the expected text for entries from up to but not including to, each formatted and ended
// by a newline; from 3 to 5 gives entries 3 and 4.
QString formatted(const ExchangeLog& log, qsizetype from, qsizetype to) {
    QString text;
    for (qsizetype i = from; i < to; ++i) text += ExchangeLog::format(log.at(i)) + u'\n';
    return text;
}

// QVERIFY returns from this helper only: a missing button marks the test failed, but the caller
// carries on.
void click(QWidget& window, const char* name) {
    auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY(button);
    button->click();
}
}  // namespace

class TestCommunicationLog : public QObject {
    Q_OBJECT
private slots:
    void showsTheExchangesAndFollowsNewOnes();
    void aFullLogDropsItsOldestRowFromTheView();
    void copiesTheSelectionOrEverything();
    void savesTheEntriesAsText_data();
    void savesTheEntriesAsText();
    void clearEmptiesTheLogAndTheView();
    void theMainWindowsViewMenuOpensItOnce();
};

void TestCommunicationLog::showsTheExchangesAndFollowsNewOnes() {
    LogBench bench;
    CommunicationLogWindow window(bench.ctx);
    window.show();
    QVERIFY(window.frameGeometry().width() <= 1366 && window.frameGeometry().height() <= 768);
    bench.exchange({QStringLiteral("CAL:PRINT 1")});
    QTableView& table = *window.table();
    // One command makes three rows: the command sent, the reply shown with its carriage return
    // escaped, and a line reporting it accepted.
    QCOMPARE(table.model()->rowCount(), 3);
    QCOMPARE(cell(table, 0, 2), QStringLiteral("sent"));
    QCOMPARE(cell(table, 0, 3), QStringLiteral("CAL:PRINT 1"));
    QCOMPARE(cell(table, 1, 2), QStringLiteral("received"));
    QVERIFY2(cell(table, 1, 3).endsWith(QStringLiteral("*0\\r")), qPrintable(cell(table, 1, 3)));
    QCOMPARE(cell(table, 2, 3), QStringLiteral("CAL:PRINT 1: accepted *0"));
    QCOMPARE(cell(table, 0, 1), bench.ctx.CurrentDriver->linkName());

    // At the end, the view moves on with new entries...
    for (int i = 0; i < 100; ++i) bench.log().add(ExchangeLog::Event::Sent, {}, QString::number(i));
    QScrollBar& bar = *table.verticalScrollBar();
    QVERIFY(bar.maximum() > 0);
    QCOMPARE(bar.value(), bar.maximum());
    // ...scrolled up to read, it stays where it is.
    bar.setValue(5);
    bench.exchange({QStringLiteral("CAL:PRINT 2")});
    QCOMPARE(bar.value(), 5);
    // The new command's three rows are the last three, though the view stayed at 5.
    QCOMPARE(cell(table, table.model()->rowCount() - 3, 3), QStringLiteral("CAL:PRINT 2"));
}

void TestCommunicationLog::aFullLogDropsItsOldestRowFromTheView() {
    LogBench bench;
    CommunicationLogWindow window(bench.ctx);
    // Two entries past capacity push out "0" and "1", so the first row then shows "2" and the last
    // row shows capacity + 1.
    const qsizetype capacity = bench.log().capacity();
    for (qsizetype i = 0; i < capacity + 2; ++i)
        bench.log().add(ExchangeLog::Event::Sent, {}, QString::number(i));
    QTableView& table = *window.table();
    QCOMPARE(table.model()->rowCount(), int(capacity));
    QCOMPARE(cell(table, 0, 3), QStringLiteral("2"));
    QCOMPARE(cell(table, int(capacity) - 1, 3), QString::number(capacity + 1));
}

void TestCommunicationLog::copiesTheSelectionOrEverything() {
    LogBench bench;
    CommunicationLogWindow window(bench.ctx);
    window.show();
    bench.exchange({QStringLiteral("CAL:PRINT 1"), QStringLiteral("CAL:PRINT 2")});
    click(window, "LogCopy");
    // With no rows selected, the copy takes every entry.
    QCOMPARE(QGuiApplication::clipboard()->text(), formatted(bench.log(), 0, bench.log().size()));

    QTableView& table = *window.table();
    table.selectionModel()->select(table.model()->index(4, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table.selectionModel()->select(table.model()->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    click(window, "LogCopy");
    // In the log's order, whatever order they were selected in.
    QCOMPARE(QGuiApplication::clipboard()->text(), formatted(bench.log(), 3, 5));
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(
        ExchangeLog::format(bench.log().at(3))));
}

void TestCommunicationLog::savesTheEntriesAsText_data() {
    // One row picks a path in the faked dialog; the other gives an empty path, as a cancel does,
    // and no file must appear.
    QTest::addColumn<bool>("chosen");
    QTest::newRow("a file chosen") << true;
    QTest::newRow("the dialog cancelled") << false;
}

void TestCommunicationLog::savesTheEntriesAsText() {
    QFETCH(bool, chosen);
    LogBench bench;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("wire.log"));
    bench.dialogs.chooseNextFile(chosen ? path : QString());
    CommunicationLogWindow window(bench.ctx);
    window.show();
    bench.exchange({QStringLiteral("CAL:PRINT 1")});
    click(window, "LogSave");
    // The dialog may open after the click returns, so the faked clock runs until it has been asked
    // for; the further advance lets the write finish before the file is read.
    bench.clock.runUntil([&] { return !bench.dialogs.fileDialogs().isEmpty(); });
    bench.clock.advance(10);
    QCOMPARE(bench.dialogs.fileDialogs().size(), 1);
    QCOMPARE(bench.dialogs.fileDialogs().at(0).title, QStringLiteral("Save Communication Log"));
    QCOMPARE(QFileInfo::exists(path), chosen);
    if (chosen) {
        QCOMPARE(QString::fromUtf8(readWholeFile(path).value_or(QByteArray())),
                 formatted(bench.log(), 0, bench.log().size()));
        QVERIFY(readWholeFile(path)->contains("CAL:PRINT 1: accepted *0\n"));
    }
}

void TestCommunicationLog::clearEmptiesTheLogAndTheView() {
    LogBench bench;
    CommunicationLogWindow window(bench.ctx);
    bench.exchange({QStringLiteral("CAL:PRINT 1")});
    click(window, "LogClear");
    // Clearing empties the log itself, not only the view; the next exchange then lands at row 0.
    QCOMPARE(bench.log().size(), 0);
    QCOMPARE(window.table()->model()->rowCount(), 0);
    bench.exchange({QStringLiteral("CAL:PRINT 2")});
    QCOMPARE(cell(*window.table(), 0, 3), QStringLiteral("CAL:PRINT 2"));
}

void TestCommunicationLog::theMainWindowsViewMenuOpensItOnce() {
    LogBench bench;
    MainWindow main(bench.ctx);
    main.show();
    // Waiting for the load lets start-up exchanges reach the log before the window opens.
    bench.clock.runUntil([&] { return main.loaded(); });
    auto* open = main.findChild<QAction*>(QStringLiteral("MenuViewCommunicationLog"));
    QVERIFY(open);
    open->trigger();
    open->trigger();
    // Two triggers leave one window, found as a child of the main window.
    const QList<CommunicationLogWindow*> windows = main.findChildren<CommunicationLogWindow*>();
    QCOMPARE(windows.size(), 1);
    QVERIFY(windows.at(0)->isVisible());
    // It shows what the main window's own start-up exchanged, not only what comes later.
    QCOMPARE(windows.at(0)->table()->model()->rowCount(), int(bench.log().size()));
    QVERIFY(bench.log().size() > 0);
}

QTEST_MAIN(TestCommunicationLog)
#include "tst_communicationlog.moc"
