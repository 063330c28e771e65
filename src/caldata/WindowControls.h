#pragma once

#include "windows/Controls.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class CellColours;
class InstrumentSession;
class OperationButtons;
class QCloseEvent;
class QShowEvent;
class QLineEdit;
class QPushButton;
class QTableView;

// Controls that the calibration data windows build alike, named as the windows' controls are
// and reachable by assistive technology.

// "CalGrid" over a cell table in its colours: one cell selected at a time, the row labels
// left-aligned in the row headers.
QTableView* makeCalGrid(QWidget* window, CellColours* cells);

// "Text_Edit": the box laid over a grid cell while it is edited.
QLineEdit* makeEditBox(QWidget* window);

// The hourglass over the whole application while a write pass holds the instrument.
void showHourglass(bool on);

// A calibration data window: its own top-level window whose operation buttons are off while any
// window's operation runs (Exit stays usable), and which, closed while its own operation waits
// for the instrument, is deleted only once that operation is over.
class CalDataWindow : public QWidget {
    Q_OBJECT
public:
    CalDataWindow(InstrumentSession& session, QWidget* parent);

protected:
    struct OperationButton {
        const char* name;
        QString caption;
        std::function<void()> click;  // none: a button without an operation of its own
    };

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Makes the buttons of the window's operations on parent, in order, for its layout.
    QList<QPushButton*> addOperationButtons(QWidget* parent, const QList<OperationButton>& buttons);
    void addOperationButton(QPushButton* button);

private:
    InstrumentSession& m_session;
    OperationButtons* m_operationButtons;
};
