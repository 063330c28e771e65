#include "WindowControls.h"

#include "CellColours.h"
#include "windows/OperationButtons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>

QTableView* makeCalGrid(QWidget* window, CellColours* cells) {
    auto* grid = new QTableView(window);
    grid->setObjectName(QStringLiteral("CalGrid"));
    grid->setAccessibleName(QStringLiteral("CalGrid"));
    grid->setModel(cells);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return grid;
}

QLineEdit* makeEditBox(QWidget* window) {
    auto* edit = new QLineEdit(window);
    edit->setObjectName(QStringLiteral("Text_Edit"));
    edit->setAccessibleName(QStringLiteral("Text_Edit"));
    return edit;
}

void showHourglass(bool on) {
    if (on) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}

CalDataWindow::CalDataWindow(InstrumentSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_session(session),
      m_operationButtons(new OperationButtons(session, this)) {}

QList<QPushButton*> CalDataWindow::addOperationButtons(QWidget* parent,
                                                      const QList<OperationButton>& buttons) {
    QList<QPushButton*> made;
    for (const OperationButton& operation : buttons) {
        QPushButton* button = makeButton(QLatin1String(operation.name), operation.caption, parent);
        if (operation.click) connect(button, &QPushButton::clicked, this, operation.click);
        addOperationButton(button);
        made << button;
    }
    return made;
}

void CalDataWindow::addOperationButton(QPushButton* button) { m_operationButtons->add(button); }

void CalDataWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    unloadWhenIdle(m_session, *this);
}

void CalDataWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opened again after Exit while its last operation still ran: the unload is off.
    keepLoaded(m_session, *this);
}
