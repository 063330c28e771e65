#pragma once

#include <QLoggingCategory>

// The instrument's line: each command and reply as a whole line with its time (written by the
// session's exchange log), and what the links drop or lose. Off by default; field service
// switches it on with QT_LOGGING_RULES="calsetup.wire.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcWire)
