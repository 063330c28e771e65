#pragma once

#include <QString>
#include <QStringList>

// Cutting instrument replies into lines and fields. CR LF, LF and CR all end a line. Pieces
// before a separator are trimmed of blanks; the last piece is kept as it came. The result
// always has at least one element.
QStringList SplitLines(const QString& text);
QStringList SplitFields(const QString& text, const QString& delimiter);

// Blanks (spaces only, not tabs or CR) off both ends.
QString trimBlanks(const QString& text);
