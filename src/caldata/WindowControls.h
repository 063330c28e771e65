#pragma once

#include "platform/BusyCursor.h"
#include "windows/Controls.h"
#include "windows/InstrumentWindow.h"

class CellColours;
class QLineEdit;
class QTableView;
class QWidget;

// Controls that the calibration data windows build alike, named as the windows' controls are
// and reachable by assistive technology.

// "CalGrid" over a cell table in its colours: one cell selected at a time, the row labels
// left-aligned in the row headers; read out by the title of the window parent is in.
QTableView* makeCalGrid(QWidget* parent, CellColours* cells);

// "Text_Edit": the box laid over a grid cell while it is edited.
QLineEdit* makeEditBox(QWidget* window);
