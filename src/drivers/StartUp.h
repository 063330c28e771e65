#pragma once

#include "InstrumentSession.h"

#include <QString>

struct Context;
struct LinkState;

// The current driver for the stored instrument family ("DVM1", default "2600"), on the link the
// settings name (ApplyStoredLink). It stays the driver of the whole run: a changed family takes
// effect at the next start.
void SelectDriverFromSettings(Context& ctx);

// The link stored last, whichever it is, made the current driver's link again: a serial port
// ("DVM1_Interface" = "RS232" with "DVM1_CommPort"), a GPIB address ("GPIB" with
// "DVM1_GPIBPort"), a USB adapter ("USB" with "USB_SerialNumber") or an Ethernet module
// ("Ethernet" with its address and data port). True when one was stored whole and applied;
// otherwise the driver stays on the link it has. Nothing is sent and nothing is stored.
bool ApplyStoredLink(Context& ctx);

// Whether an instrument of one of the families answers the identification on the current
// driver's link, asked through the session (so whatever the session owes the instrument goes
// first). The start-up rule of the program and of the command-line tool: the stored link is used
// again when it answers; only when it does not does the serial search run, and what that search
// finds is used for the run without being stored.
QCoro::Task<bool> StoredLinkAnswers(Operation& op);

// An identification any of the families recognises as its own.
bool IsInstrumentIdentity(LinkState& link, const QString& reply);
