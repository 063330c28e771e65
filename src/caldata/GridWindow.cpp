#include "GridWindow.h"

#include "CellColours.h"
#include "WindowControls.h"

GridWindow::GridWindow(InstrumentSession& session, CellRules rules, QWidget* parent)
    : InstrumentWindow(session, parent, Kind::Modeless) {
    m_model = new CellTable(this);
    m_model->setRules(std::move(rules));
    m_colours = new CellColours(m_model, this);
    m_grid = makeCalGrid(this, m_colours);
}
