#pragma once

#include <QColor>
#include <QIdentityProxyModel>

class CellTable;

// The colours the grids show for the cell states; a clean or accepted cell keeps the grid's own
// background.
namespace GridColours {
QColor edited();   // RGB (200, 230, 250)
QColor refused();  // RGB (255, 0, 0)
QColor writing();  // RGB (0, 255, 0)
QColor failed();   // RGB (0, 0, 255)
QColor unread();   // RGB (160, 160, 160), hatched: a row the instrument did not give
QColor invalid();  // RGB (255, 192, 0)
}  // namespace GridColours

// A cell table as a grid shows it: the table's texts, labels and tool tips, with each cell's
// state drawn as its background and an unread row hatched. The rows and columns are the
// table's, so a row and column number means the same cell in both.
class CellColours : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit CellColours(CellTable* table, QObject* parent = nullptr);

    CellTable* table() const { return m_table; }

    // The factor window shows the cell being written by moving its current cell there, so its
    // colour stays the edited one; the specifications window shows it green.
    void setShowsWriting(bool shows);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVariant background(int row, int column) const;

    CellTable* m_table;
    bool m_showsWriting = true;
};
