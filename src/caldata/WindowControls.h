#pragma once

#include <QList>
#include <QWidget>

class QCloseEvent;
class QShowEvent;
class QLineEdit;
class QPushButton;
class QString;
class QTableWidget;

// Controls that the calibration data windows build alike, named as the windows' controls are
// and reachable by assistive technology.

// A button whose caption is also its accessible name.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption);

// "CalGrid": one cell selected at a time, the row labels left-aligned in the row headers.
QTableWidget* makeCalGrid(QWidget* window);

// "Text_Edit": the box laid over a grid cell while it is edited.
QLineEdit* makeEditBox(QWidget* window);

// A calibration data window: its own top-level window whose operation buttons go off and on
// together (Exit stays usable), and which, closed while an operation waits for the instrument,
// is deleted only once that operation is over.
class CalDataWindow : public QWidget {
    Q_OBJECT
public:
    explicit CalDataWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

    void DisableButtons();
    void EnableButtons();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    QList<QPushButton*> m_operationButtons;
};
