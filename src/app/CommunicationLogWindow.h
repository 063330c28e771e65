#pragma once

#include "windows/InstrumentWindow.h"

#include <QCoro/QCoroTask>

class Dialogs;
class ExchangeLog;
class ExchangeLogModel;
class QPushButton;
class QTableView;
struct Context;

// The session's exchange log as a table that follows new entries, unless the technician has
// scrolled up to read; the entries can be copied, saved as text and cleared. It sends nothing.
class CommunicationLogWindow : public InstrumentWindow {
    Q_OBJECT
public:
    explicit CommunicationLogWindow(Context& context, QWidget* parent = nullptr);
    ~CommunicationLogWindow() override;

    // The selected entries, or all of them when none is selected, one line each.
    QString entriesText() const;
    QTableView* table() const { return m_table; }

private:
    void copyEntries();
    QCoro::Task<> saveEntries();

    ExchangeLog& m_log;
    Dialogs& m_dialogs;
    ExchangeLogModel* m_model;
    QTableView* m_table;
    QPushButton* m_copy;
    QPushButton* m_save;
    QPushButton* m_clear;
    QPushButton* m_close;
    // The view was at its last entry when new ones came: it moves on with them.
    bool m_follow = true;
};
