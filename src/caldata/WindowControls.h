#pragma once

class QLineEdit;
class QPushButton;
class QString;
class QTableWidget;
class QWidget;

// Controls that the calibration data windows build alike, named as the windows' controls are
// and reachable by assistive technology.

// A button whose caption is also its accessible name.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption);

// "CalGrid": one cell selected at a time, the row labels left-aligned in the row headers.
QTableWidget* makeCalGrid(QWidget* window);

// "Text_Edit": the box laid over a grid cell while it is edited.
QLineEdit* makeEditBox(QWidget* window);
