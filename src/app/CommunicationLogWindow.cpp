/*
 * Shows the session's ExchangeLog in a read-only table through ExchangeLogModel. The view keeps to
 * the newest row only when it was already at the bottom. Copy and Save turn the selected rows, or
 * all rows when none is selected, into text with ExchangeLog::format, one line per entry. Save is
 * a coroutine: it takes the text first, awaits the file dialog and checks that the window still
 * exists before writing.
 */
#include "CommunicationLogWindow.h"

#include <QAbstractTableModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "drivers/Context.h"
#include "drivers/ExchangeLog.h"
#include "platform/Dialogs.h"
#include "platform/TextFile.h"
#include "windows/Controls.h"

// The log's entries as rows, oldest first. It counts the rows the view knows of, so that when the
// full log lets its oldest entry go the view is told of that removal before the new row.
class ExchangeLogModel : public QAbstractTableModel {
public:
    // ColumnCount comes last, so its value is the number of columns.
    enum Column { Time, Link, Event, Text, ColumnCount };

    explicit ExchangeLogModel(ExchangeLog& log, QObject* parent)
        : QAbstractTableModel(parent), m_log(log), m_rows(log.size()) {
        connect(&log, &ExchangeLog::appended, this, [this](const ExchangeLog::Entry&, bool full) {
            // The view has 3 rows and the log is full: row 0 goes (2 rows), then row 2 is inserted
            // (3 rows). This keeps each view row equal to the log index passed to at().
            if (full && m_rows > 0) {
                beginRemoveRows(QModelIndex(), 0, 0);
                --m_rows;
                endRemoveRows();
            }
            beginInsertRows(QModelIndex(), int(m_rows), int(m_rows));
            ++m_rows;
            endInsertRows();
        });
        // Clearing resets the model rather than removing rows one by one.
        connect(&log, &ExchangeLog::cleared, this, [this] {
            beginResetModel();
            m_rows = 0;
            endResetModel();
        });
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat table: no item has children.
        return parent.isValid() ? 0 : int(m_rows);
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : ColumnCount;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Rows beyond those the view was told of give nothing.
        if (!index.isValid() || index.row() >= m_rows) return {};
        const ExchangeLog::Entry& entry = m_log.at(index.row());
        // The tooltip gives the full date and the monotonic time in seconds; 12345 ms shows as
        // "12.345 s".
        if (role == Qt::ToolTipRole && index.column() == Time) {
            return QStringLiteral("%1, %2 s")
                .arg(entry.wallTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
                .arg(double(entry.monotonicMs) / 1000.0, 0, 'f', 3);
        }
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case Time:
            return entry.wallTime.toString(QStringLiteral("HH:mm:ss.zzz"));
        case Link:
            return entry.link;
        case Event:
            return ExchangeLog::eventName(entry.event);
        case Text:
            return entry.text;
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // Vertical headers and other roles keep the base class's answers.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        switch (section) {
        case Time:
            return QStringLiteral("Time");
        case Link:
            return QStringLiteral("Link");
        case Event:
            return QStringLiteral("Event");
        case Text:
            return QStringLiteral("Text");
        }
        return {};
    }

private:
    ExchangeLog& m_log;
    qsizetype m_rows;
};

CommunicationLogWindow::CommunicationLogWindow(Context& context, QWidget* parent)
    : InstrumentWindow(context.session, parent, Kind::Modeless),
      m_log(context.session.log()),
      m_dialogs(context.dialogs) {
    setObjectName(QStringLiteral("CommunicationLog"));
    setWindowTitle(QStringLiteral("Communication Log"));

    m_model = new ExchangeLogModel(m_log, this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("LogTable"));
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // One line of text per row: a read of all ranges stays a few screens long.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(ExchangeLogModel::Time, 100);
    m_table->setColumnWidth(ExchangeLogModel::Link, 160);
    m_table->setColumnWidth(ExchangeLogModel::Event, 70);
    QLabel* caption = makeLabel(QStringLiteral("LabelLog"),
                                QStringLiteral("Exchanges with the instrument"), this, m_table);
    m_table->setAccessibleName(caption->text());

    // Whether to follow is decided before the rows come: by then the scroll bar has moved.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = m_table->verticalScrollBar();
        // At the bottom when value reaches maximum. An empty table has maximum 0, so it follows.
        m_follow = bar->value() >= bar->maximum();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_follow) m_table->scrollToBottom();
    });

    m_copy = makeButton(QStringLiteral("LogCopy"), QStringLiteral("Copy"), this);
    m_save = makeButton(QStringLiteral("LogSave"), QStringLiteral("Save…"), this);
    m_clear = makeButton(QStringLiteral("LogClear"), QStringLiteral("Clear"), this);
    m_close = makeButton(QStringLiteral("LogClose"), QStringLiteral("Close"), this);
    connect(m_copy, &QPushButton::clicked, this, &CommunicationLogWindow::copyEntries);
    // The task saveEntries returns is not awaited; it runs on by itself.
    connect(m_save, &QPushButton::clicked, this, [this] { saveEntries(); });
    // Clears the log itself; the model then resets through the cleared signal.
    connect(m_clear, &QPushButton::clicked, this, [this] { m_log.clear(); });
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_copy);
    buttons->addWidget(m_save);
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    layout->addWidget(statusLine());
    // Wide enough for a factor line beside its time and link, and well inside 1366x768.
    resize(920, 520);
    // Opens at the newest entry.
    m_table->scrollToBottom();
}

CommunicationLogWindow::~CommunicationLogWindow() = default;

QString CommunicationLogWindow::entriesText() const {
    // selectedRows gives one index per fully selected row, in selection order, hence the sort
    // below.
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows << index.row();
    // With nothing selected, every row is taken.
    if (rows.isEmpty()) {
        for (int row = 0; row < m_model->rowCount(); ++row) rows << row;
    }
    std::sort(rows.begin(), rows.end());
    QString text;
    for (int row : rows) text += ExchangeLog::format(m_log.at(row)) + u'\n';
    return text;
}

void CommunicationLogWindow::copyEntries() {
    const QString text = entriesText();
    QGuiApplication::clipboard()->setText(text);
    // The count shown is the number of newlines in the text, one per entry.
    showStatus(QStringLiteral("%1 entries copied").arg(text.count(u'\n')));
}

QCoro::Task<> CommunicationLogWindow::saveEntries() {
    // What is in the log now is saved, whatever comes while the file is chosen.
    const QString text = entriesText();
    // The window may be closed and deleted while the dialog is open; the QPointer turns null then.
    const QPointer<CommunicationLogWindow> self(this);
    // Taken before the suspension, so nothing is read through this until self has been checked.
    Dialogs& dialogs = m_dialogs;
    FileDialogRequest request;
    request.title = QStringLiteral("Save Communication Log");
    request.filter = QStringLiteral("Log Files (*.log)|*.log|Text Files (*.txt)|*.txt|");
    request.defaultSuffix = QStringLiteral("log");
    const QString path = co_await dialogs.chooseFileToSave(request);
    // An empty path means the dialog was cancelled; nothing is written and no status is shown.
    if (!self || path.isEmpty()) co_return;
    QString error;
    // On failure the status line shows the error text and nothing else is reported.
    if (!saveFileAtomically(path, text.toUtf8(), &error)) {
        showStatus(QStringLiteral("Not saved: %1").arg(error));
        co_return;
    }
    showStatus(QStringLiteral("%1 entries saved to %2").arg(text.count(u'\n')).arg(path));
}
