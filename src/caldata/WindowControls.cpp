#include "WindowControls.h"

#include "platform/WindowHelpers.h"

#include <QCloseEvent>
#include <QShowEvent>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(caption);
    return button;
}

QTableWidget* makeCalGrid(QWidget* window) {
    auto* grid = new QTableWidget(window);
    grid->setObjectName(QStringLiteral("CalGrid"));
    grid->setAccessibleName(QStringLiteral("CalGrid"));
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

void CalDataWindow::DisableButtons() {
    for (QPushButton* button : m_operationButtons) button->setEnabled(false);
}

void CalDataWindow::EnableButtons() {
    for (QPushButton* button : m_operationButtons) button->setEnabled(true);
}

void CalDataWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    unloadWhenIdle(*this);
}

void CalDataWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opened again after Exit while its last operation still ran: the unload is off.
    keepLoaded(*this);
}
