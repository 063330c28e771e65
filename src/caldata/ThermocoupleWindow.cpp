/*
 * Shows one thermocouple type's reference table at a time and writes every type's table to the
 * instrument. The type list is filled in allTypes order and showType indexes that same list, so a
 * combo index maps straight to a type; each selection change rebuilds the grid from
 * Thermocouple::table. The save button starts writeTables, a coroutine that holds an Operation
 * from the session for its whole run, waits on sendTables under a busy cursor, then reports the
 * WriteResult in the status label and, for a setup-mode failure or refused commands, in a dialog.
 */
#include "ThermocoupleWindow.h"

#include "ThermocoupleTables.h"
#include "drivers/Context.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

ThermocoupleWindow::ThermocoupleWindow(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless), m_ctx(context) {
    setObjectName(QStringLiteral("Form_Thermocouple"));
    setWindowTitle(QStringLiteral("Thermocouple Tables"));

    auto* typeLabel = new QLabel(QStringLiteral("Type"), this);
    typeLabel->setObjectName(QStringLiteral("Label_Type"));
    typeLabel->setAccessibleName(QStringLiteral("Type"));
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("Combo_Type"));
    m_type->setAccessibleName(QStringLiteral("Type"));
    typeLabel->setBuddy(m_type);
    // The items go in allTypes order, which showType relies on to turn the combo index back into a
    // type.
    for (Thermocouple::Type type : Thermocouple::allTypes())
        m_type->addItem(QStringLiteral("Type ") + Thermocouple::letter(type));

    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("Grid_Table"));
    m_table->setAccessibleName(QStringLiteral("Thermocouple Table"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Temperature (°C)"), QStringLiteral("mV")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Label_Status"));
    m_status->setAccessibleName(QStringLiteral("Status"));

    auto* top = new QHBoxLayout;
    top->addWidget(typeLabel);
    top->addWidget(m_type, 1);
    auto* controls = new QHBoxLayout;
    const QList<QPushButton*> buttons = addOperationButtons(
        this, {{"Command_SaveThermocoupleTableFromFormula", QStringLiteral("Save To Meter"),
                [this] { onSaveThermocoupleTableFromFormulaClicked(); }}});
    controls->addWidget(buttons.first());
    controls->addWidget(m_status, 1);
    QPushButton* exit = makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), this);
    controls->addWidget(exit);
    connect(exit, &QPushButton::clicked, this, &ThermocoupleWindow::onExitClicked);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addLayout(controls);

    // The items were added before this connection, so no change signal reached showType; the first
    // type's table is therefore shown by the direct call that follows.
    connect(m_type, &QComboBox::currentIndexChanged, this, &ThermocoupleWindow::showType);
    showType(0);
    resize(420, 560);
}

void ThermocoupleWindow::showType(int index) {
    const QList<Thermocouple::Type> types = Thermocouple::allTypes();
    // A combo with no current item reports -1; this and any other index outside the list leave the
    // grid as it was.
    if (index < 0 || index >= types.size()) return;
    const QList<Thermocouple::Point> points = Thermocouple::table(types.at(index));
    // The row count follows the point count, so switching to a type with fewer points drops the
    // surplus rows, and setItem replaces the items of every remaining row.
    m_table->setRowCount(int(points.size()));
    for (int row = 0; row < points.size(); ++row) {
        const Thermocouple::Point& point = points.at(row);
        m_table->setItem(row, 0, new QTableWidgetItem(QString::number(point.celsius)));
        m_table->setItem(row, 1, new QTableWidgetItem(QString::number(point.millivolts, 'f', 3)));
    }
}

// The returned task is not awaited: the click returns at the coroutine's first wait and the write
// carries on by itself.
void ThermocoupleWindow::onSaveThermocoupleTableFromFormulaClicked() { writeTables(); }

QCoro::Task<> ThermocoupleWindow::writeTables() {
    Operation op = m_ctx.session.begin(this);
    // An empty Operation means the session could not be started for this window; the click then
    // does nothing and the status stays unchanged.
    if (!op) co_return;
    m_status->setText(QStringLiteral("Writing..."));
    Thermocouple::WriteResult result;
    {
        // The busy cursor lives only in this block, so it is restored before any dialog below
        // appears.
        const BusyCursor busy;
        result = co_await Thermocouple::sendTables(op);
    }
    // Stopped by closing the window: the tables are not all written, and nobody is told.
    if (result.interrupted) {
        m_status->setText(QStringLiteral("Not written"));
        co_return;
    }
    // Setup mode was not entered: the status is cleared rather than left at "Writing...", and the
    // dialog names the mode failure.
    if (!result.modeEntered) {
        m_status->clear();
        m_ctx.dialogs.tell(QStringLiteral("Error entering setup mode"));
        co_return;
    }
    // The mode was entered and the run was not interrupted, so complete() can fail here only for
    // refused commands; with 3 refused of 40 sent, the dialog reads "3 of 40 commands refused".
    if (!result.complete()) {
        m_status->setText(QStringLiteral("Not written"));
        m_ctx.dialogs.tell(
            QStringLiteral("Thermocouple tables not written: %1 of %2 commands refused")
                .arg(result.refused)
                .arg(result.commands),
            QString(), MsgIcon::Critical);
        co_return;
    }
    m_status->setText(QStringLiteral("Tables written"));
}

// Closing the window stops a write still running, which then returns with interrupted set.
void ThermocoupleWindow::onExitClicked() { close(); }
