/*
 * Table-driven tests of the plain functions behind the output correction window, run without a
 * window or an instrument. They cover packing eight latch checkboxes into a byte, building latch
 * and hardware-setting commands from typed text, the calibrator's factor query and set commands,
 * refusing factor text that is not a plain decimal, and turning calibrator replies into a value or
 * an error message. Each _data function lists rows of input and expected output, and the matching
 * test fetches one row and calls the function. A null QString in an expected column means that no
 * command, value or message is produced.
 */
#include <QtTest>

#include "procedures/OutputCorrectionRules.h"

using namespace OutputCorrection;

// Registers both enums with the meta-type system so QTest columns can hold them and QFETCH can
// read them back.
Q_DECLARE_METATYPE(OutputCorrection::LatchBank)
Q_DECLARE_METATYPE(OutputCorrection::Factor)

// The output correction window's commands and checks, without a window or an instrument.
class TestOutputCorrectionRules : public QObject {
    Q_OBJECT
private slots:
    void latchData_data();
    void latchData();
    void latchCommand_data();
    void latchCommand();
    void latchNumberItems_data();
    void latchNumberItems();
    void hardwareSettingCommand_data();
    void hardwareSettingCommand();
    void factorCommands_data();
    void factorCommands();
    void factorRefusal_data();
    void factorRefusal();
    void readFactorReply_data();
    void readFactorReply();
    void setFactorError_data();
    void setFactorError();
};

// Each checked bit adds 1 << bit to the byte. For example, bits 0 and 7 give 1 + 128 = 129, and
// all bits but 0 give 255 − 1 = 254.
void TestOutputCorrectionRules::latchData_data() {
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<int>("data");
    QTest::newRow("none") << QList<int>{} << 0;
    for (int bit = 0; bit < 8; ++bit)
        QTest::addRow("bit %d alone", bit) << QList<int>{bit} << (1 << bit);
    QTest::newRow("bits 0 and 7") << QList<int>{0, 7} << 129;
    QTest::newRow("all eight") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 255;
    QTest::newRow("all but bit 0") << QList<int>{1, 2, 3, 4, 5, 6, 7} << 254;
    QTest::newRow("low nibble") << QList<int>{0, 1, 2, 3} << 15;
}

void TestOutputCorrectionRules::latchData() {
    QFETCH(QList<int>, checked);
    QFETCH(int, data);
    // Value-initialised, so every bit not listed in the row stays false.
    std::array<bool, 8> bits{};
    for (int bit : checked) bits[bit] = true;
    QCOMPARE(OutputCorrection::latchData(bits), data);
}

// Each row expects either a command with a null message (accepted) or a null command with one of
// the range messages declared with the rules (refused). The main bank takes latches 0 to 15, the
// scope bank 0 to 7, and the data must be 0 to 255.
void TestOutputCorrectionRules::latchCommand_data() {
    QTest::addColumn<LatchBank>("bank");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    const auto main = LatchBank::Main;
    const auto scope = LatchBank::Scope;
    // A null string: the expected value of whichever outcome field the row does not produce.
    const QString none;
    QTest::newRow("main 3, 128") << main << "3"
                                 << "128"
                                 << "d_setlatch 3,128" << none;
    QTest::newRow("main first latch, zero") << main << "0"
                                            << "0"
                                            << "d_setlatch 0,0" << none;
    QTest::newRow("main last latch, 255") << main << "15"
                                          << "255"
                                          << "d_setlatch 15,255" << none;
    QTest::newRow("main 16") << main << "16"
                             << "1" << none << MainLatchRange;
    QTest::newRow("main -1") << main << "-1"
                             << "1" << none << MainLatchRange;
    // Both texts are rounded half to even before the range check: 15.5 becomes 16 and is refused,
    // while 14.5 becomes 14 and is sent. The same rule turns 127.5 into 128, 126.5 into 126, 255.5
    // into 256 (refused) and −0.5 into 0.
    QTest::newRow("main 15.5 rounds to 16") << main << "15.5"
                                            << "1" << none << MainLatchRange;
    QTest::newRow("main 14.5 rounds to 14") << main << "14.5"
                                            << "1"
                                            << "d_setlatch 14,1" << none;
    QTest::newRow("scope last latch") << scope << "7"
                                      << "255"
                                      << "d_scopelatch 7,255" << none;
    QTest::newRow("scope 8") << scope << "8"
                             << "1" << none << ScopeLatchRange;
    QTest::newRow("scope -1") << scope << "-1"
                              << "1" << none << ScopeLatchRange;
    QTest::newRow("scope 0") << scope << "0"
                             << "9"
                             << "d_scopelatch 0,9" << none;
    QTest::newRow("data 256") << main << "3"
                              << "256" << none << LatchDataRange;
    QTest::newRow("data -1") << main << "3"
                             << "-1" << none << LatchDataRange;
    QTest::newRow("data 127.5 rounds to 128") << main << "3"
                                              << "127.5"
                                              << "d_setlatch 3,128" << none;
    QTest::newRow("data 126.5 rounds to 126") << main << "3"
                                              << "126.5"
                                              << "d_setlatch 3,126" << none;
    QTest::newRow("data 255.5 rounds to 256") << main << "3"
                                              << "255.5" << none << LatchDataRange;
    QTest::newRow("data -0.5 rounds to 0") << main << "3"
                                           << "-0.5"
                                           << "d_setlatch 3,0" << none;
    // The data check comes first: scope latch 8 is out of range as well, yet only the data message
    // is reported.
    QTest::newRow("data checked before number") << scope << "8"
                                                << "300" << none << LatchDataRange;
    // Empty texts read as 0 for both fields, so a command is still built.
    QTest::newRow("empty texts read as 0") << main << ""
                                           << ""
                                           << "d_setlatch 0,0" << none;
    // Blanks inside the text are dropped and text after the digits is ignored: " 1 2x" reads as
    // 12, and "6 4" reads as 64.
    QTest::newRow("blanks and trailing text") << main << " 1 2x"
                                              << "6 4"
                                              << "d_setlatch 12,64" << none;
    // Values too large for an integer, and the infinity that 1e999 parses to, are refused with the
    // range message of their field and never wrap around.
    QTest::newRow("data too large to round") << main << "3"
                                             << "1e300" << none << LatchDataRange;
    QTest::newRow("number too large to round") << main << "1e300"
                                               << "1" << none << MainLatchRange;
    QTest::newRow("infinite data") << scope << "1"
                                   << "1e999" << none << LatchDataRange;
    // Exponent form is accepted: 1.28e2 reads as 128.
    QTest::newRow("data in exponent form") << main << "2"
                                           << "1.28e2"
                                           << "d_setlatch 2,128" << none;
}

void TestOutputCorrectionRules::latchCommand() {
    QFETCH(LatchBank, bank);
    QFETCH(QString, number);
    QFETCH(QString, data);
    QFETCH(QString, command);
    QFETCH(QString, message);
    const LatchOutcome outcome = OutputCorrection::latchCommand(bank, number, data);
    QCOMPARE(outcome.command, command);
    QCOMPARE(outcome.message, message);
}

// The latch number list has 16 entries for the main bank and 8 for the scope bank, matching the
// ranges that latchCommand accepts.
void TestOutputCorrectionRules::latchNumberItems_data() {
    QTest::addColumn<LatchBank>("bank");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("main") << LatchBank::Main
                          << QStringList{"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                         "8", "9", "10", "11", "12", "13", "14", "15"};
    QTest::newRow("scope") << LatchBank::Scope
                           << QStringList{"0", "1", "2", "3", "4", "5", "6", "7"};
}

void TestOutputCorrectionRules::latchNumberItems() {
    QFETCH(LatchBank, bank);
    QFETCH(QStringList, items);
    QCOMPARE(OutputCorrection::latchNumberItems(bank), items);
}

// The index picks one of nine command words, 0 to 8. The value is parsed as a number and written
// out in plain notation with trailing zeros dropped. A null expected command means that nothing is
// built.
void TestOutputCorrectionRules::hardwareSettingCommand_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");  // null: refused
    QTest::newRow("low bits") << 0 << "12"
                              << "d_lowbits 12";
    QTest::newRow("mid bits") << 1 << "34"
                              << "d_midbits 34";
    QTest::newRow("high bits") << 2 << "56"
                               << "d_highbits 56";
    QTest::newRow("DDS frequency") << 3 << "1000000"
                                   << "d_setdds 1000000";
    QTest::newRow("power board D/A") << 4 << "2048"
                                     << "d_powerda 2048";
    QTest::newRow("active resistance D/A") << 5 << "7"
                                           << "d_arda 7";
    QTest::newRow("phase pulses") << 6 << "-3"
                                  << "d_phasestep -3";
    QTest::newRow("scope VCO 1") << 7 << "100"
                                 << "d_vco1 100";
    QTest::newRow("scope VCO 2") << 8 << "200"
                                 << "d_vco2 200";
    // Exponent text goes out in full: 1e3 is sent as 1000, and 1.5e20 as all its digits rather
    // than in exponent form.
    QTest::newRow("exponent form goes out plain") << 0 << "1e3"
                                                  << "d_lowbits 1000";
    QTest::newRow("empty box sends 0") << 3 << ""
                                       << "d_setdds 0";
    QTest::newRow("blanks ignored") << 4 << " 1 5 "
                                    << "d_powerda 15";
    QTest::newRow("fraction kept") << 5 << "2.50"
                                   << "d_arda 2.5";
    // Text that is not a number reads as 0 and is still sent. Only an infinite value or an index
    // outside 0 to 8 yields no command.
    QTest::newRow("word reads as 0") << 7 << "abc"
                                     << "d_vco1 0";
    QTest::newRow("large value not in exponent form") << 3 << "1.5e20"
                                                      << "d_setdds 150000000000000000000";
    QTest::newRow("infinite value refused") << 6 << "1e999" << QString();
    QTest::newRow("below the first index") << -1 << "1" << QString();
    QTest::newRow("past the last index") << 9 << "1" << QString();
}

void TestOutputCorrectionRules::hardwareSettingCommand() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, command);
    const auto built = OutputCorrection::hardwareSettingCommand(index, text);
    // Whether a command was built must agree with whether the row expects one, and the text is
    // compared only when it exists.
    QCOMPARE(built.has_value(), !command.isNull());
    if (built) QCOMPARE(*built, command);
}

// The query is fixed for each factor. The set command carries the typed text trimmed but otherwise
// unchanged, so "1.0000" keeps its zeros and " -0.5 " loses only its blanks.
void TestOutputCorrectionRules::factorCommands_data() {
    QTest::addColumn<Factor>("factor");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("set");
    QTest::newRow("HF") << Factor::HighFrequency << "1.000213"
                        << "AC_HF_FACTOR ?"
                        << "AC_HF_FACTOR 1.000213";
    QTest::newRow("LF") << Factor::LowFrequency << "0.99987"
                        << "AC_LF_FACTOR ?"
                        << "AC_LF_FACTOR 0.99987";
    QTest::newRow("linearity, blanks around") << Factor::Linearity << " -0.5 "
                                              << "AC_LIN_FACTOR ?"
                                              << "AC_LIN_FACTOR -0.5";
    QTest::newRow("digits kept as typed") << Factor::HighFrequency << "1.0000"
                                          << "AC_HF_FACTOR ?"
                                          << "AC_HF_FACTOR 1.0000";
}

void TestOutputCorrectionRules::factorCommands() {
    QFETCH(Factor, factor);
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(QString, set);
    QCOMPARE(factorQuery(factor), query);
    QCOMPARE(factorSetCommand(factor, text), set);
}

// Accepted: an optional sign, digits with at most one point and at least one digit, and blanks
// only around the value. Refused: empty or blank text, exponent form, a comma, a blank inside,
// trailing text, a lone point, or a second command after a semicolon.
void TestOutputCorrectionRules::factorRefusal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::newRow("decimal") << "1.0002" << false;
    QTest::newRow("whole") << "1" << false;
    QTest::newRow("signed") << "+1.5" << false;
    QTest::newRow("negative") << "-0.25" << false;
    QTest::newRow("point first") << ".5" << false;
    QTest::newRow("point last") << "2." << false;
    QTest::newRow("blanks around") << "  1.1 " << false;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks only") << "   " << true;
    QTest::newRow("exponent form") << "1e-3" << true;
    QTest::newRow("word") << "TIMEOUT" << true;
    QTest::newRow("acknowledgement") << "*7" << true;
    QTest::newRow("trailing text") << "1.0x" << true;
    QTest::newRow("blank inside") << "1 .0" << true;
    QTest::newRow("two commands") << "1;AC_LF_FACTOR 0" << true;
    QTest::newRow("point alone") << "." << true;
    QTest::newRow("comma as point") << "1,5" << true;
}

void TestOutputCorrectionRules::factorRefusal() {
    QFETCH(QString, text);
    QFETCH(bool, refused);
    // Runs the same text against every factor in Factors. A refusal must be non-empty and begin
    // with that factor's caption and a colon, so the user can see which box was wrong.
    for (Factor factor : Factors) {
        const QString message = OutputCorrection::factorRefusal(factor, text);
        QCOMPARE(!message.isEmpty(), refused);
        if (refused) QVERIFY(message.startsWith(factorCaption(factor) + QLatin1Char(':')));
    }
}

// A reply is split at CR, and its first line is the value unless the reply holds only an
// acknowledgement or a fixed status. TIMEOUT, BUSY, an empty reply and False each map to their own
// message. A lone acknowledgement such as *7 becomes "refused (*7)". Every error message starts
// with the query text.
void TestOutputCorrectionRules::readFactorReply_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("value");  // null: no value
    QTest::addColumn<QString>("error");
    const QString q = QStringLiteral("AC_HF_FACTOR ?");
    QTest::newRow("value and acknowledgement") << "1.000213\r*0\r"
                                               << "1.000213" << QString();
    QTest::newRow("several lines: the first") << "1.5\r2.5\r*0\r"
                                              << "1.5" << QString();
    // A reply without CR and without an acknowledgement is still taken whole as the value.
    QTest::newRow("one line, as over GPIB") << "0.9998"
                                            << "0.9998" << QString();
    QTest::newRow("time-out") << "TIMEOUT" << QString() << q + ": no reply from calibrator";
    QTest::newRow("busy") << "BUSY" << QString() << q + ": the calibrator is busy";
    QTest::newRow("nothing") << "" << QString() << q + ": no link to the calibrator";
    QTest::newRow("GPIB device") << "False" << QString()
                                 << q + ": the GPIB device cannot be opened";
    QTest::newRow("only a refusal") << "*7\r" << QString() << q + ": refused (*7)";
    QTest::newRow("unknown command") << "*1\r" << QString() << q + ": refused (*1)";
}

void TestOutputCorrectionRules::readFactorReply() {
    QFETCH(QString, reply);
    QFETCH(QString, value);
    QFETCH(QString, error);
    const ReadOutcome outcome =
        OutputCorrection::readFactorReply(QStringLiteral("AC_HF_FACTOR ?"), Reply::fromText(reply));
    QCOMPARE(outcome.value.has_value(), !value.isNull());
    if (outcome.value) QCOMPARE(*outcome.value, value);
    QCOMPARE(outcome.error, error);
}

// Only *0 counts as done and yields a null error. Any other acknowledgement, or plain text, is
// quoted in a "refused" message, and a null reply text stands for a lost port.
void TestOutputCorrectionRules::setFactorError_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("error");
    const QString c = QStringLiteral("AC_LF_FACTOR 1.2");
    QTest::newRow("done") << "*0\r" << QString();
    QTest::newRow("out of range") << "*5\r" << c + ": refused (*5)";
    QTest::newRow("value refused") << "*9\r" << c + ": refused (*9)";
    QTest::newRow("time-out") << "TIMEOUT" << c + ": no reply from calibrator";
    QTest::newRow("port lost") << QString() << c + ": the link to the calibrator was lost";
    QTest::newRow("text without acknowledgement") << "hello\r" << c + ": refused (hello)";
}

void TestOutputCorrectionRules::setFactorError() {
    QFETCH(QString, reply);
    QFETCH(QString, error);
    // A null reply text builds Reply::portLost(); any other text, including an empty one, is
    // parsed with Reply::fromText.
    const Reply parsed = reply.isNull() ? Reply::portLost() : Reply::fromText(reply);
    QCOMPARE(OutputCorrection::setFactorError(QStringLiteral("AC_LF_FACTOR 1.2"), parsed), error);
}

// Creates a QCoreApplication only, since these tests build no widgets.
QTEST_GUILESS_MAIN(TestOutputCorrectionRules)
#include "tst_outputcorrection_rules.moc"
