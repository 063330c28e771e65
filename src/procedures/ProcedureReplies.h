#pragma once

#include "drivers/Reply.h"

#include <QString>

#include <array>
#include <optional>

// How the adjustment procedures read the calibrator's replies. Each test is the one its
// procedure relies on: a code anywhere in the reply, at its start, or followed by a carriage
// return.
namespace ProcedureReplies {

// "D0": the kV amplifier option answers "*0" anywhere in the reply when it is fitted.
bool kvOptionFitted(const Reply& reply);
// Why the kV window cannot be used: "*2" says the option is missing; anything else that is not
// "*0" means the calibrator did not answer.
QString kvOptionMessage(const Reply& reply);

// A kV factor write: the first two characters of the reply without its blanks. Empty when
// accepted, else the message for the technician ("*5": out of range; anything else: not set).
QString kvFactorWriteMessage(const Reply& reply);

// CAL:PRINT on a kV range: line 0 is the full-scale factor, line 2 the zero factor. Only the
// instrument's factor lines count: the acknowledgement line, or a reply that never came
// ("TIMEOUT"), is no factor and leaves the box as it was.
struct KvFactors {
    std::optional<QString> fullScale;
    std::optional<QString> zero;
};
KvFactors kvFactorsFromCalPrint(const Reply& reply);

// CAL:PRINT on a power range: line i (0 to 3) is factor i when at least one more line follows
// it; the others stay as they were.
std::array<std::optional<QString>, 4> powerFactorsFromCalPrint(const Reply& reply);

// The power window counts "*5" and "*7" only when a carriage return follows them.
bool hasCodeLine(const Reply& reply, Ack ack);
// A power factor write: empty when accepted ("*0" anywhere), else the message.
QString powerFactorWriteMessage(const Reply& reply);

}  // namespace ProcedureReplies
