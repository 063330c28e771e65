#pragma once

#include "WindowControls.h"

#include <QCoro/QCoroTask>

class QComboBox;
class QLabel;
class QTableWidget;
struct Context;

// The thermocouple reference tables: the voltage of each standard type every 10 °C over its
// range, computed from the ITS-90 reference functions, shown per type and written to the
// instrument as a whole.
class ThermocoupleWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit ThermocoupleWindow(Context& context, QWidget* parent = nullptr);

    // Computes every type's table and writes it to the instrument; also the setup tasks' entry.
    void onSaveThermocoupleTableFromFormulaClicked();
    void onExitClicked();

    QTableWidget* table() const { return m_table; }
    QComboBox* typeList() const { return m_type; }

private:
    void showType(int index);
    QCoro::Task<> writeTables();

    Context& m_ctx;
    QComboBox* m_type;
    QTableWidget* m_table;
    QLabel* m_status;
};
