#pragma once

#include <QString>
#include <optional>

// What an instrument says of itself in answer to "*IDN?": "Belvoraxen,2614,SIM00001,2.14".
struct InstrumentIdentity {
    QString maker;
    QString model;
    QString serialNumber;
    QString version;
};

// The comma-separated fields, each trimmed, line ends dropped. Nothing when the text has no
// comma: a time-out or an echo is no identification.
std::optional<InstrumentIdentity> parseIdentity(const QString& reply);
