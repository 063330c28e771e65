/*
 * Builds the grid view and the cell edit box that the calibration data windows share, each under
 * the object and accessible names those windows' controls use.
 */
#include "WindowControls.h"

#include "CellColours.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

QTableView* makeCalGrid(QWidget* parent, CellColours* cells) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QStringLiteral("CalGrid"));
    // Read out as what it holds, which is what its window is called.
    QWidget* window = parent->window();
    grid->setAccessibleName(window->windowTitle());
    QObject::connect(window, &QWidget::windowTitleChanged, grid, &QWidget::setAccessibleName);
    grid->setModel(cells);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return grid;
}

QLineEdit* makeEditBox(QWidget* window) {
    auto* edit = new QLineEdit(window);
    edit->setObjectName(QStringLiteral("Text_Edit"));
    edit->setAccessibleName(QStringLiteral("Cell Value"));
    return edit;
}
