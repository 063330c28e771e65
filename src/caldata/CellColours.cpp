#include "CellColours.h"

#include "CellTable.h"

#include <QBrush>
#include <QFont>

#include <cmath>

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

namespace {
// How light a colour looks (relative luminance, 0 black to 1 white).
double luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// Black or white, whichever stands out more against the background. A coloured cell does not
// take the theme's text colour: light text of a dark theme on the light edited colour could not
// be read.
QColor textOn(const QColor& background) {
    const double light = luminance(background);
    const double againstBlack = (light + 0.05) / 0.05;
    const double againstWhite = 1.05 / (light + 0.05);
    return againstBlack >= againstWhite ? QColor(Qt::black) : QColor(Qt::white);
}
}  // namespace

QVariant CellColours::data(const QModelIndex& index, int role) const {
    // A cell that would change the instrument's value is bold: its colour keeps saying what
    // state it is in.
    if (index.isValid() && role == Qt::FontRole && m_table->differs(index.row(), index.column())) {
        QFont font;
        font.setBold(true);
        return font;
    }
    if (index.isValid() && (role == Qt::BackgroundRole || role == Qt::ForegroundRole)) {
        const QVariant fill = background(index.row(), index.column());
        if (role == Qt::BackgroundRole) return fill;
        if (fill.isValid()) return QBrush(textOn(fill.value<QBrush>().color()));
    }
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
