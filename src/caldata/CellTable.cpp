/*
 * Keeps a grid of cells as one flat list in row order, each cell a text and a state, with row
 * labels and column headers that fix its size. Every public accessor checks the index with
 * contains before cellAt touches the list. Edits and leave-outs go through record, which pushes a
 * Step onto the undo list and empties the redo list; apply moves a step between the two lists and
 * restores both the cell and any difference mark. reset, fill and clearCells rebuild the cells
 * inside a model reset and then clear the history. Single-cell changes go through changed, so
 * views repaint that cell's text, colour, tool tip and font.
 */
#include "CellTable.h"

#include <utility>

CellTable::CellTable(QObject* parent) : QAbstractTableModel(parent) {}

int CellTable::rowCount(const QModelIndex& parent) const {
    // A valid parent would be a cell, and a cell has no children, so only the root reports rows.
    return parent.isValid() ? 0 : int(m_labels.size());
}

int CellTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_headers.size());
}

// The bounds check every accessor relies on; cellAt itself checks nothing.
bool CellTable::contains(int row, int column) const {
    return row >= 0 && row < m_labels.size() && column >= 0 && column < m_headers.size();
}

CellTable::Cell& CellTable::cellAt(int row, int column) {
    // Row-major: with 3 headers, cell (2, 1) sits at 2 * 3 + 1 = 7. The qsizetype cast keeps the
    // product from overflowing int.
    return m_cells[qsizetype(row) * m_headers.size() + column];
}

const CellTable::Cell& CellTable::cellAt(int row, int column) const {
    return m_cells.at(qsizetype(row) * m_headers.size() + column);
}

QVariant CellTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !contains(index.row(), index.column())) return QVariant();
    // Checked before the cell is looked up, so on an unread row this tool tip replaces the invalid
    // and difference tool tips.
    if (m_unreadRows.contains(index.row()) && role == Qt::ToolTipRole)
        return QStringLiteral("Not read from the instrument");
    const Cell& cell = cellAt(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell.text;
    case Qt::ToolTipRole:
        if (cell.state == CellState::Invalid)
            return QStringLiteral("Not written: ") +
                   refusal(index.row(), index.column(), cell.text);
        // A marked cell names the instrument's text, so the technician sees what a write would
        // overwrite.
        if (differs(index.row(), index.column()))
            return QStringLiteral("The instrument holds \"%1\"")
                .arg(instrumentText(index.row(), index.column()));
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant CellTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical && m_unreadRows.contains(section) && role == Qt::ToolTipRole)
        return QStringLiteral("Not read from the instrument");
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    // A row without a label shows an empty header, never a row number.
    const QStringList& texts = orientation == Qt::Horizontal ? m_headers : m_labels;
    return texts.value(section);
}

Qt::ItemFlags CellTable::flags(const QModelIndex& index) const {
    // The grid's own edit box does the editing (the view's edit triggers are off); the flag
    // tells it, and assistive technology, which cells take an edit.
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isEditable(index.row(), index.column())) flags |= Qt::ItemIsEditable;
    return flags;
}

void CellTable::setRules(CellRules rules) {
    // Nothing shown changes: flags and tool tips are asked for afresh, colours follow states.
    m_rules = std::move(rules);
}

bool CellTable::isEditable(int row, int column) const {
    // With no editable rule, every cell inside the grid takes edits.
    return contains(row, column) && (!m_rules.editable || m_rules.editable(row, column));
}

// The checks run in this order, so a locked cell refuses even an empty text: clearing it returns
// the locked message, not an empty one.
QString CellTable::refusal(int row, int column, const QString& text) const {
    if (!contains(row, column)) return QStringLiteral("no such cell");
    if (!isEditable(row, column)) return m_rules.locked;
    if (text.isEmpty() || !m_rules.refusal) return QString();
    return m_rules.refusal(text);
}

void CellTable::reset(int rows, const QStringList& headers) {
    beginResetModel();
    m_headers = headers;
    // A negative row count gives an empty grid. Each new cell is empty and Clean.
    m_labels = QStringList(std::max(rows, 0), QString());
    m_cells = QList<Cell>(m_labels.size() * m_headers.size());
    m_unreadRows.clear();
    m_differences.clear();
    endResetModel();
    // Called after endResetModel, so historyChanged is emitted once views already see the new
    // grid.
    clearHistory();
}

void CellTable::fill(const QList<QStringList>& rows, int minimumRows, CellState state) {
    beginResetModel();
    const qsizetype columns = m_headers.size();
    // Rows beyond those given stay unlabelled, empty and Clean. For example, 3 given rows with
    // minimumRows 5 give 5 rows.
    m_labels = QStringList(std::max<qsizetype>(rows.size(), minimumRows), QString());
    m_cells = QList<Cell>(m_labels.size() * columns);
    m_unreadRows.clear();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const QStringList& cells = rows.at(row);
        m_labels[row] = cells.value(0);
        // Cell 0 is the label, so file cell c goes to column c - 1. Texts beyond the header count
        // are dropped: with 2 columns, {"001", "1.0", "2.0", "3.0"} keeps 1.0 and 2.0. A short row
        // leaves its remaining cells empty and Clean.
        for (qsizetype c = 1; c < cells.size() && c <= columns; ++c) {
            const QString& text = cells.at(c);
            CellState cellState = state;
            // Since refusal reports the locked message first, a text loaded into a locked row also
            // becomes Invalid, as long as that message is not empty.
            if (state == CellState::Edited) {
                // Only a value is marked for writing; a text the instrument cannot take never is.
                if (text.isEmpty())
                    cellState = CellState::Clean;
                else if (!refusal(int(row), int(c - 1), text).isEmpty())
                    cellState = CellState::Invalid;
            }
            m_cells[row * columns + c - 1] = Cell{text, cellState};
        }
    }
    m_differences.clear();
    endResetModel();
    clearHistory();
}

void CellTable::clearCells() {
    beginResetModel();
    // Keeps the size, so the labels and headers still match the cell count.
    m_cells = QList<Cell>(m_cells.size());
    m_unreadRows.clear();
    m_differences.clear();
    endResetModel();
    clearHistory();
}

// The reverse of fill's layout, so these rows fed back to fill give the same texts.
QList<QStringList> CellTable::rows() const {
    QList<QStringList> rows;
    rows.reserve(m_labels.size());
    for (int row = 0; row < m_labels.size(); ++row) {
        QStringList cells{m_labels.at(row)};
        for (int column = 0; column < m_headers.size(); ++column)
            cells << cellAt(row, column).text;
        rows << cells;
    }
    return rows;
}

QString CellTable::text(int row, int column) const {
    return contains(row, column) ? cellAt(row, column).text : QString();
}

CellState CellTable::state(int row, int column) const {
    return contains(row, column) ? cellAt(row, column).state : CellState::Clean;
}

QString CellTable::label(int row) const { return m_labels.value(row); }

void CellTable::setLabel(int row, const QString& label) {
    if (row < 0 || row >= m_labels.size()) return;
    m_labels[row] = label;
    emit headerDataChanged(Qt::Vertical, row, row);
}

void CellTable::changed(int row, int column) {
    // A new state is a new background wherever the table is shown in colour.
    const QModelIndex at = index(row, column);
    // FontRole is included because a difference mark is drawn bold.
    emit dataChanged(at, at,
                     {Qt::DisplayRole, Qt::EditRole, Qt::BackgroundRole, Qt::ToolTipRole,
                      Qt::FontRole});
}

// Leaves the state and the history alone, so undo cannot bring back a value read from the
// instrument.
void CellTable::setText(int row, int column, const QString& text) {
    if (!contains(row, column)) return;
    cellAt(row, column).text = text;
    changed(row, column);
}

bool CellTable::edit(int row, int column, const QString& text) {
    // An unchanged text is refused here, so re-entering a cell's value creates no step.
    if (!contains(row, column) || cellAt(row, column).text == text) return false;
    if (!refusal(row, column, text).isEmpty()) return false;
    const Cell before = cellAt(row, column);
    cellAt(row, column) = Cell{text, CellState::Edited};
    // takeMark removes any difference mark and stores it in the step, so undo can mark the cell
    // again.
    record(row, column, before, takeMark(row, column));
    changed(row, column);
    return true;
}

std::optional<QString> CellTable::takeMark(int row, int column) {
    const auto mark = m_differences.constFind({row, column});
    if (mark == m_differences.constEnd()) return std::nullopt;
    const QString text = *mark;
    m_differences.erase(mark);
    return text;
}

void CellTable::record(int row, int column, const Cell& before, std::optional<QString> mark) {
    // after is read from the cell as it is now, so callers must change the cell before calling
    // record. Clearing redo drops steps that no longer follow from the current grid.
    m_undo.append(Step{row, column, before, cellAt(row, column), std::move(mark)});
    m_redo.clear();
    emit historyChanged();
}

void CellTable::clearHistory() {
    // Returns early so historyChanged is emitted only when the lists actually change.
    if (m_undo.isEmpty() && m_redo.isEmpty()) return;
    m_undo.clear();
    m_redo.clear();
    emit historyChanged();
}

// Undo takes a step from m_undo to m_redo and restores before; redo does the reverse and restores
// after. The step moves even when its cell is outside the grid; index then returns an invalid
// index.
QModelIndex CellTable::apply(QList<Step>& from, QList<Step>& to, bool forward) {
    if (from.isEmpty()) return QModelIndex();
    const Step step = from.takeLast();
    to.append(step);
    if (contains(step.row, step.column)) {
        cellAt(step.row, step.column) = forward ? step.after : step.before;
        // Forward repeats the step, which took the mark off. Backward puts the mark back with the
        // instrument's text.
        if (step.mark && forward)
            m_differences.remove({step.row, step.column});
        else if (step.mark)
            m_differences.insert({step.row, step.column}, *step.mark);
        changed(step.row, step.column);
    }
    emit historyChanged();
    return index(step.row, step.column);
}

QModelIndex CellTable::undo() { return apply(m_undo, m_redo, false); }

QModelIndex CellTable::redo() { return apply(m_redo, m_undo, true); }

void CellTable::markDifferences(const QHash<QPair<int, int>, QString>& instrumentTexts) {
    // The old marks are swapped out first. A cell only in the old set still gets changed, so it
    // loses its bold font. A cell in both sets is signalled twice.
    const QHash<QPair<int, int>, QString> before = std::exchange(m_differences, {});
    for (auto it = instrumentTexts.begin(); it != instrumentTexts.end(); ++it) {
        // Keys outside the grid are dropped, so differs never reports a cell that does not exist.
        if (contains(it.key().first, it.key().second)) m_differences.insert(it.key(), it.value());
    }
    for (auto it = before.begin(); it != before.end(); ++it) changed(it.key().first, it.key().second);
    for (auto it = m_differences.begin(); it != m_differences.end(); ++it)
        changed(it.key().first, it.key().second);
}

bool CellTable::leaveOut(int row, int column) {
    if (!differs(row, column)) return false;
    const Cell before = cellAt(row, column);
    const std::optional<QString> mark = takeMark(row, column);
    // differs already confirmed a mark exists, so dereferencing mark is sound. The mark goes into
    // the step, so undo brings back the file's text and the mark.
    cellAt(row, column) = Cell{*mark, CellState::Clean};
    record(row, column, before, mark);
    changed(row, column);
    return true;
}

void CellTable::setState(int row, int column, CellState state) {
    if (!contains(row, column)) return;
    cellAt(row, column).state = state;
    changed(row, column);
}

void CellTable::finishWrite(int row, int column, CellState state) {
    // An edit during the write set the cell to Edited, so the instrument's answer is ignored and
    // the cell stays to be written.
    if (this->state(row, column) == CellState::Writing) setState(row, column, state);
}

void CellTable::setRowUnread(int row, bool unread) {
    // Returns early when the row already has this flag, so no repaint signals are sent.
    if (row < 0 || row >= m_labels.size() || m_unreadRows.contains(row) == unread) return;
    if (unread)
        m_unreadRows.insert(row);
    else
        m_unreadRows.remove(row);
    // With no columns, index(row, -1) would be invalid, so only the header is signalled.
    if (!m_headers.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_headers.size()) - 1),
                         {Qt::BackgroundRole, Qt::ToolTipRole});
    emit headerDataChanged(Qt::Vertical, row, row);
}

QList<CellTable::InvalidCell> CellTable::invalidCells() const {
    QList<InvalidCell> cells;
    for (int row = 0; row < m_labels.size(); ++row) {
        for (int column = 0; column < m_headers.size(); ++column) {
            const Cell& cell = cellAt(row, column);
            if (cell.state == CellState::Invalid)
                cells << InvalidCell{row, column, cell.text, refusal(row, column, cell.text)};
        }
    }
    return cells;
}

QString CellTable::cellName(int row, int column) const {
    // The fallback names are 1-based: row index 2 with no label is named "row 3".
    const QString label = m_labels.value(row).isEmpty() ? QStringLiteral("row %1").arg(row + 1)
                                                        : m_labels.value(row);
    const QString header = m_headers.value(column).isEmpty()
                               ? QStringLiteral("column %1").arg(column + 1)
                               : m_headers.value(column);
    return label + QStringLiteral(", ") + header;
}

namespace {
// A file's text as a message shows it: a control character would otherwise act on the box.
QString escaped(const QString& text) {
    QString shown;
    for (const QChar c : text) {
        // Written as \x and two hex digits, so a tab shows as \x09 instead of moving the message
        // text.
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}
}  // namespace

QString CellTable::invalidCellsNote(int shown) const {
    const QList<InvalidCell> cells = invalidCells();
    if (cells.isEmpty()) return QString();
    QString note = cells.size() == 1
                       ? QStringLiteral("1 value cannot be written to the instrument and is "
                                        "marked; it will not be written:")
                       : QStringLiteral("%1 values cannot be written to the instrument and are "
                                        "marked; they will not be written:")
                             .arg(cells.size());
    // At most shown lines. With 12 invalid cells and shown 10, the note lists 10 cells, then "and
    // 2 more".
    for (qsizetype k = 0; k < cells.size() && k < shown; ++k) {
        const InvalidCell& cell = cells.at(k);
        note += QStringLiteral("\n") + escaped(cellName(cell.row, cell.column)) +
                QStringLiteral(": \"") + escaped(cell.text) + QStringLiteral("\" (") + cell.reason +
                QLatin1Char(')');
    }
    if (cells.size() > shown)
        note += QStringLiteral("\nand %1 more").arg(cells.size() - shown);
    return note;
}
