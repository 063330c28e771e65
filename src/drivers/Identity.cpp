/*
 * Parses an identification reply into maker, model, serial number and version.
 */
#include "Identity.h"

#include <QStringList>

std::optional<InstrumentIdentity> parseIdentity(const QString& reply) {
    QString text = reply;
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    if (!text.contains(QLatin1Char(','))) return std::nullopt;
    const QStringList fields = text.split(QLatin1Char(','));
    // Missing fields come out empty and extra ones are ignored: "A,B" gives model B and an empty
    // serial number.
    return InstrumentIdentity{fields.value(0).trimmed(), fields.value(1).trimmed(),
                              fields.value(2).trimmed(), fields.value(3).trimmed()};
}
