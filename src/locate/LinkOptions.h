#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct Context;
class SettingsStore;

// The rules of the link options window that stand apart from its widgets.

// The address OK applies from the text of m_gpib1Combo: read by the leading-number rule,
// refused unless above 0 and below 25, then rounded (halves to even, so "0.5" applies 0).
std::optional<qint16> gpibAddressToApply(const QString& text);

// An address for Change Address: the text's number rounded, accepted from 1 to 24.
std::optional<qint16> changeAddressValue(const QString& text);

// "SYST:COMM:GPIB:ADDR " with the new address as two digits and a line feed.
QString gpibAddressCommand(qint16 newAddress);

// What the window says when opening a device shows a board failure; "" when there is none.
QString gpibBoardMessage(qint16 errorCode, qint16 descriptor);

// The bus scan's lines for one listener: "Instrument found at address " a CR, then two blanks,
// the identification (or "(No Identification)") and CR.
QString scanFinding(int address, const QString& identification);

// Whether an Identify reply names something. "" and the exchange's failure values ("TIMEOUT",
// "BUSY", "False") do not: a silent port answers "TIMEOUT", which is no instrument to offer.
bool isIdentification(const QString& reply);

// The question put for an instrument: the text, CR, "Use this instrument?".
QString useInstrumentQuestion(const QString& text);

// The family the program runs with: the stored "DVM1", "2600" when none is stored.
QString storedFamily(const SettingsStore& settings);
// The family list: "2600", and the stored family beside it when it is another one, so that the
// list shows what is stored and OK keeps it.
QStringList familyItems(const SettingsStore& settings);

// What the window holds when OK is pressed.
struct LinkChoice {
    QString family;       // the text of m_dvm1Combo
    bool gpib = false;    // "GPIB" selected, else "RS232"
    int port = 0;         // the port of the selected item of m_rs2321List; 0: none selected
    QString gpibAddress;  // the text of m_gpib1Combo as typed
};

// Closes the main serial port, stores the choice and applies it to the current driver. Returns
// the error text: "DVM1: Invalid Serial Port" or "DVM1: Invalid GPIB Address", each followed by
// CR, or "" when all was stored. "DVM1" (when the technician chose another family) and
// "DVM1_Interface" are stored even on an error.
QString storeLinkOptions(Context& ctx, const LinkChoice& choice);
