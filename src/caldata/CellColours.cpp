#include "CellColours.h"

#include "CellTable.h"

#include <QBrush>

namespace GridColours {
QColor edited() { return QColor(200, 230, 250); }
QColor refused() { return QColor(255, 0, 0); }
QColor writing() { return QColor(0, 255, 0); }
QColor failed() { return QColor(0, 0, 255); }
QColor unread() { return QColor(160, 160, 160); }
QColor invalid() { return QColor(255, 192, 0); }
}  // namespace GridColours

CellColours::CellColours(CellTable* table, QObject* parent)
    : QIdentityProxyModel(parent), m_table(table) {
    setSourceModel(table);
}

void CellColours::setShowsWriting(bool shows) { m_showsWriting = shows; }

QVariant CellColours::data(const QModelIndex& index, int role) const {
    if (role == Qt::BackgroundRole && index.isValid())
        return background(index.row(), index.column());
    return QIdentityProxyModel::data(index, role);
}

QVariant CellColours::background(int row, int column) const {
    // An unread row is hatched whatever its cells hold, so it is never taken for a row of values.
    if (m_table->isRowUnread(row)) return QBrush(GridColours::unread(), Qt::BDiagPattern);
    switch (m_table->state(row, column)) {
    case CellState::Edited:
        return QBrush(GridColours::edited());
    case CellState::Writing:
        return QBrush(m_showsWriting ? GridColours::writing() : GridColours::edited());
    case CellState::Refused:
        return QBrush(GridColours::refused());
    case CellState::Failed:
        return QBrush(GridColours::failed());
    case CellState::Invalid:
        return QBrush(GridColours::invalid());
    case CellState::Clean:
    case CellState::Accepted:
        return QVariant();
    }
    return QVariant();
}

QVariant CellColours::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical && role == Qt::ForegroundRole && m_table->isRowUnread(section))
        return QBrush(GridColours::unread());
    return QIdentityProxyModel::headerData(section, orientation, role);
}
