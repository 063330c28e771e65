#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

// Where a factor or specification cell stands between the grid and the instrument.
enum class CellState {
    Clean,     // as read, or emptied
    Edited,    // changed here or loaded from a file, not yet written
    Writing,   // sent, waiting for the instrument's answer
    Accepted,  // the instrument took it
    Refused,   // the instrument refused the value
    Failed,    // the instrument answered neither done nor refused
    // Loaded from a file with a text the cell cannot hold (not a number, a range that is not
    // used): shown and named, never written.
    Invalid,
};

// What the cells of one grid may hold. The technician's entry and a file's values are judged
// by the same rules.
struct CellRules {
    // Whether the cell may be changed at all (the rows of unused ranges may not). None: every
    // cell may.
    std::function<bool(int row, int column)> editable;
    // Why such a cell takes no value, as a message says it.
    QString locked = QStringLiteral("the row takes no values");
    // Why a text cannot be the cell's value ("not a number"), or empty when it can. An
    // empty text (a cleared cell) is always taken. None: every text is.
    std::function<QString(const QString& text)> refusal;
};

// The values of a factor or specification grid, its row labels and column headers, and each
// cell's state: what the write pass, the table files and the command-line tool work on. It
// knows no colours, so the tool runs without Qt Gui; a window shows it through CellColours,
// which draws each state as the cell's background.
class CellTable : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CellTable(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // What the cells may hold; the cells already there keep their texts and states.
    void setRules(CellRules rules);
    bool isEditable(int row, int column) const;
    // Why text cannot go into the cell, or empty when it can (an unchanged or empty text can).
    QString refusal(int row, int column, const QString& text) const;

    // An empty grid of `rows` unlabelled rows and a column for each header.
    void reset(int rows, const QStringList& headers);
    // Rows of a file or of the instrument's table (cell 0 the label, cells 1.. the values) in
    // one reset, every value in `state`; at least minimumRows rows. The columns stay. Filled as
    // edited (from a file), only cells that hold a text are marked, and a text the rules refuse
    // marks its cell invalid instead.
    void fill(const QList<QStringList>& rows, int minimumRows, CellState state);
    // Every cell empty and clean; the labels and headers stay.
    void clearCells();
    // Each row as its label followed by the text of every cell, as the files keep them.
    QList<QStringList> rows() const;

    QString text(int row, int column) const;
    CellState state(int row, int column) const;
    QString label(int row) const;
    void setLabel(int row, const QString& label);
    // A value as the instrument gave it; the cell keeps its state.
    void setText(int row, int column, const QString& text);
    // The technician's edit. A changed text marks the cell edited even while it is being
    // written: the instrument has the old text, so the next pass must write the new one.
    // False when the text was unchanged or the rules refuse it (the cell then stays as it was).
    bool edit(int row, int column, const QString& text);
    void setState(int row, int column, CellState state);
    // The instrument's answer to a write. A cell edited meanwhile is no longer being written
    // and stays edited.
    void finishWrite(int row, int column, CellState state);

    // A row the instrument could not give (a refusal, no answer): shown empty and hatched, so it
    // is never taken for a row of zeros or blanks. Cleared when the row is read, and by a reset
    // or fill.
    void setRowUnread(int row, bool unread = true);
    bool isRowUnread(int row) const { return m_unreadRows.contains(row); }
    struct InvalidCell {
        int row = 0;
        int column = 0;
        QString text;
        QString reason;
    };
    // The cells marked invalid, row by row: a write leaves them out and says so.
    QList<InvalidCell> invalidCells() const;
    // A message naming them (at most `shown`, then how many more), or empty when there are none.
    QString invalidCellsNote(int shown = 10) const;
    // "002: 2V DC, Positive": a cell as a message names it.
    QString cellName(int row, int column) const;

    // The technician's edits not yet written can be taken back and done again, each step a
    // cell's text and state together. A read, a file, a reset or a write starts a new history:
    // a step from before it would bring back a value the grid no longer stands for.
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    // The cell the step changed, or an invalid index when there was nothing to take back.
    QModelIndex undo();
    QModelIndex redo();
    void clearHistory();

    // Before a grid from a file is written: the cells whose text differs from what the
    // instrument holds, with the instrument's text. Marked cells are shown as such until the
    // next marking, a fill, a reset or a write; an edit of a marked cell takes its mark off.
    void markDifferences(const QHash<QPair<int, int>, QString>& instrumentTexts);
    bool differs(int row, int column) const { return m_differences.contains({row, column}); }
    QString instrumentText(int row, int column) const {
        return m_differences.value({row, column});
    }
    // A marked cell left out of the write: it takes the instrument's text back and is clean,
    // so no write sends it. A step of the history. False when the cell is not marked.
    bool leaveOut(int row, int column);

signals:
    void historyChanged();

private:
    struct Cell {
        QString text;
        CellState state = CellState::Clean;
    };
    struct Step {
        int row = 0;
        int column = 0;
        Cell before;
        Cell after;
        // The instrument's text the cell was marked with before the step, which took the mark
        // off; taking the step back marks it again.
        std::optional<QString> mark;
    };
    void record(int row, int column, const Cell& before, std::optional<QString> mark);
    std::optional<QString> takeMark(int row, int column);
    QModelIndex apply(QList<Step>& from, QList<Step>& to, bool forward);
    bool contains(int row, int column) const;
    Cell& cellAt(int row, int column);
    const Cell& cellAt(int row, int column) const;
    void changed(int row, int column);

    QStringList m_headers;
    QStringList m_labels;
    QList<Cell> m_cells;  // row after row
    QSet<int> m_unreadRows;
    CellRules m_rules;
    QList<Step> m_undo;
    QList<Step> m_redo;
    QHash<QPair<int, int>, QString> m_differences;
};
