#pragma once

#include <QLoggingCategory>

// Every byte to and from an instrument, and what the links drop. Off by default; field service
// switches it on with QT_LOGGING_RULES="calsetup.wire.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcWire)
