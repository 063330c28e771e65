#include "app/MainWindow.h"
#include "app/ProgressDialog.h"
#include "app/StartDialog.h"
#include "common/MainWindowStart.h"
#include "common/Operations.h"
#include "common/SerialBench.h"
#include "common/WindowProbe.h"
#include "drivers/StartUp.h"
#include "locate/AutoLocateWindow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {
// The roles of what a person acts on or reads as a control: each is reached by its name.
bool actedOn(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ProgressBar:
    case QAccessible::MenuBar:
    case QAccessible::StatusBar:
    case QAccessible::PageTabList:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

QString describe(QAccessibleInterface* node) {
    const QObject* object = node->object();
    const QString objectName = object ? object->objectName() : QString();
    const QString role = QString::fromLatin1(
        QMetaEnum::fromType<QAccessible::Role>().valueToKey(node->role()));
    return objectName.isEmpty() ? role : QStringLiteral("%1 (%2)").arg(objectName, role);
}

// A grid is read cell by cell with the caption of its column, and of its row where the grid
// shows row captions, as the technician sees them: the first captioned column and row are
// read out with their cells.
void checkHeaders(QAccessibleInterface* node, const QString& where, QStringList& faults) {
    QAccessibleTableInterface* table = node->tableInterface();
    const auto* view = qobject_cast<const QTableView*>(node->object());
    if (!table || !view || !view->model()) return;
    const QAbstractItemModel& model = *view->model();
    const auto captioned = [&model](Qt::Orientation orientation, int count) {
        for (int section = 0; section < count; ++section) {
            if (!model.headerData(section, orientation).toString().isEmpty()) return section;
        }
        return -1;
    };
    const int column = captioned(Qt::Horizontal, model.columnCount());
    const int row = captioned(Qt::Vertical, model.rowCount());
    if (column < 0 || model.rowCount() == 0) return;
    QAccessibleInterface* cell = table->cellAt(row < 0 ? 0 : row, column);
    QAccessibleTableCellInterface* inTable = cell ? cell->tableCellInterface() : nullptr;
    if (!inTable) {
        faults << where + QStringLiteral(": no cell at row %1, column %2").arg(row).arg(column);
        return;
    }
    // Qt makes the header cells for the asker and does not keep them: handed to its cache
    // (they stand for no object of their own), they are deleted there.
    const auto readOut = [](const QList<QAccessibleInterface*>& headers) {
        const QString text =
            headers.isEmpty() ? QString() : headers.first()->text(QAccessible::Name);
        for (QAccessibleInterface* header : headers) {
            if (header->object() != nullptr) continue;
            QAccessible::Id id = QAccessible::uniqueId(header);
            if (id == 0) id = QAccessible::registerAccessibleInterface(header);
            QAccessible::deleteAccessibleInterface(id);
        }
        return text;
    };
    const QString columnCaption = model.headerData(column, Qt::Horizontal).toString();
    if (view->horizontalHeader()->isVisible() && readOut(inTable->columnHeaderCells()) != columnCaption)
        faults << where + QStringLiteral(": column \"%1\" is not read out with its cells")
                              .arg(columnCaption);
    if (row < 0) return;
    const QString rowCaption = model.headerData(row, Qt::Vertical).toString();
    if (view->verticalHeader()->isVisible() && readOut(inTable->rowHeaderCells()) != rowCaption)
        faults << where + QStringLiteral(": row \"%1\" is not read out with its cells")
                              .arg(rowCaption);
}

// Everything below node that a screen reader would announce by an object name or not at all,
// and buttons it could not tell apart.
void walk(QAccessibleInterface* node, const QString& window, QStringList& faults,
          QHash<QString, QString>& buttons) {
    const QString where = window + QStringLiteral(" / ") + describe(node);
    const QString name = node->text(QAccessible::Name);
    const QObject* object = node->object();
    const QString objectName = object ? object->objectName() : QString();
    if (actedOn(node->role()) && name.trimmed().isEmpty())
        faults << where + QStringLiteral(": no accessible name");
    if (!objectName.isEmpty() && name == objectName)
        faults << where + QStringLiteral(": read out by its object name");
    if (node->role() == QAccessible::Table) checkHeaders(node, where, faults);
    if (node->role() == QAccessible::PushButton && !name.isEmpty()) {
        const QString other = buttons.value(name);
        if (!other.isEmpty())
            faults << where + QStringLiteral(": named \"%1\" as %2 is").arg(name, other);
        buttons.insert(name, describe(node));
    }
    // The items of a list or grid are the data, not controls.
    if (node->tableInterface() || node->role() == QAccessible::List ||
        node->role() == QAccessible::Tree || node->role() == QAccessible::ComboBox)
        return;
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i)) walk(child, window, faults, buttons);
    }
}

QString nameOf(const QWidget& window) {
    return QStringLiteral("%1 \"%2\"").arg(window.objectName(), window.windowTitle());
}

// The screen of a small laptop, the smallest a technician's bench has.
constexpr QSize SmallScreen(1366, 768);
// Offscreen windows have no decoration; a window manager adds about this much title bar.
constexpr int TitleBar = 32;
}  // namespace

// Every window the program opens, each reached as the technician reaches it: a screen reader
// announces it as a window, every control by what a person sees, and it fits a small screen.
class TestEveryWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readOut_data();
    void readOut();
    void fitsASmallScreen_data();
    void fitsASmallScreen();
    void escapeClosesToolWindows_data();
    void escapeClosesToolWindows();
    void escapeInACellEditorDropsTheEditOnly();
    void enter_data();
    void enter();

private:
    // Opens the window by the button or menu entry of that name ("FormMain" is the main window
    // itself, the other Form names the windows it keeps) and returns it shown, its first work
    // done.
    QWidget* open(const QString& opener);
    void settle() {
        QCoreApplication::processEvents();
        finishOperations(m_bench->clock, m_bench->ctx.session);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<SerialBench> m_bench;
    Simulation* m_sim = nullptr;
    std::unique_ptr<MainWindow> m_main;
};

void TestEveryWindow::init() {
    m_bench = std::make_unique<SerialBench>();
    m_sim = &m_bench->instrumentOn(1);
    m_main = startMainWindow(*m_bench);
    QVERIFY(m_main->loaded());
}

void TestEveryWindow::cleanup() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != m_main.get() && window->isVisible()) window->close();
    }
    settle();
    m_main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_bench.reset();
}

QWidget* TestEveryWindow::open(const QString& opener) {
    if (opener == QLatin1String("FormMain")) return m_main.get();
    if (opener == QLatin1String("FormAutoLocate")) {
        m_main->locateWindow().show();
        settle();
        return &m_main->locateWindow();
    }
    if (opener == QLatin1String("FormProgress")) {
        m_main->progressWindow().show();
        return &m_main->progressWindow();
    }
    QObject* control = m_main->findChild<QObject*>(opener);
    if (!control) return nullptr;
    const QWidgetList before = QApplication::topLevelWidgets();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) button->click();
    if (auto* action = qobject_cast<QAction*>(control)) action->trigger();
    settle();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !before.contains(window)) return window;
    }
    // A modeless window opened before is brought forward, not made again.
    for (QWidget* window : before) {
        if (window->isVisible() && window != m_main.get() && window->isActiveWindow())
            return window;
    }
    return nullptr;
}

void TestEveryWindow::readOut_data() {
    QTest::addColumn<QString>("opener");
    QTest::newRow("main window") << QStringLiteral("FormMain");
    QTest::newRow("location window") << QStringLiteral("FormAutoLocate");
    QTest::newRow("progress window") << QStringLiteral("FormProgress");
    // Every window the main window's buttons and menus open.
    SerialBench bench;
    const MainWindow main(bench.ctx);
    for (QObject* opener : main.windowOpeners()) {
        const QByteArray name = opener->objectName().toLatin1();
        QTest::newRow(name.constData()) << opener->objectName();
    }
}

void TestEveryWindow::readOut() {
    QFETCH(QString, opener);
    QWidget* window = open(opener);
    QVERIFY2(window, qPrintable(opener));
    QVERIFY2(window->isVisible(), qPrintable(nameOf(*window)));

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    QVERIFY(root);
    QVERIFY2(root->role() == QAccessible::Window || root->role() == QAccessible::Dialog,
             qPrintable(nameOf(*window) + QStringLiteral(" is announced as ") +
                        describe(root)));
    QVERIFY2(!root->text(QAccessible::Name).isEmpty(), qPrintable(nameOf(*window)));

    QStringList faults;
    QHash<QString, QString> buttons;
    walk(root, nameOf(*window), faults, buttons);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestEveryWindow::fitsASmallScreen_data() {
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("thenClick");
    QTest::newRow("main window") << QStringLiteral("FormMain") << QString();
    QTest::newRow("location window, details")
        << QStringLiteral("FormAutoLocate") << QStringLiteral("Command_Details");
    QTest::newRow("Ethernet window, advanced")
        << QStringLiteral("Command_SetupEthernet") << QStringLiteral("Command_Advanced");
    SerialBench bench;
    const MainWindow main(bench.ctx);
    for (QObject* opener : main.windowOpeners()) {
        const QByteArray name = opener->objectName().toLatin1();
        QTest::newRow(name.constData()) << opener->objectName() << QString();
    }
}

void TestEveryWindow::fitsASmallScreen() {
    QFETCH(QString, opener);
    QFETCH(QString, thenClick);
    QWidget* window = open(opener);
    QVERIFY2(window, qPrintable(opener));
    if (!thenClick.isEmpty()) {
        child<QAbstractButton>(*window, thenClick)->click();
        settle();
    }

    // As large as it is now or as it asks to be, whichever is larger: a window manager may
    // give it the size it asks for.
    const QSize wanted = window->size().expandedTo(window->sizeHint());
    const QSize frame = wanted + QSize(0, TitleBar);
    QVERIFY2(frame.width() <= SmallScreen.width() && frame.height() <= SmallScreen.height(),
             qPrintable(QStringLiteral("%1 is %2x%3").arg(nameOf(*window))
                            .arg(frame.width()).arg(frame.height())));
    // Not a speck either: wide enough for its title beside a title bar's buttons.
    const int titleWidth = window->fontMetrics().horizontalAdvance(window->windowTitle());
    QVERIFY2(window->width() >= titleWidth + 3 * TitleBar,
             qPrintable(QStringLiteral("%1 is %2 wide").arg(nameOf(*window)).arg(window->width())));
}

void TestEveryWindow::escapeClosesToolWindows_data() {
    QTest::addColumn<QString>("opener");
    for (const char* opener :
         {"Command_CalFactors", "Command_Specifications", "MenuSetupUncertainties",
          "MenuSetupThermocouple", "Command_ViewCalHistory", "Command_KVAMP", "Command_PowerCal",
          "Command_CorrectionFactors", "Command_SetOutput", "Command_Adapters", "Command_Date"})
        QTest::newRow(opener) << QString::fromLatin1(opener);
}

void TestEveryWindow::escapeClosesToolWindows() {
    QFETCH(QString, opener);
    QWidget* window = open(opener);
    QVERIFY2(window, qPrintable(opener));
    const QPointer<QWidget> alive = window;
    const QString name = nameOf(*window);

    // Where the technician's focus is: a grid, a box, a button.
    QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(focus, Qt::Key_Escape);
    settle();

    QVERIFY2(!alive || !alive->isVisible(), qPrintable(name));
    QVERIFY(m_main->isVisible());
    // Nothing unsaved, nothing to ask.
    QCOMPARE(m_bench->dialogs.shown().size(), 0);
}

void TestEveryWindow::escapeInACellEditorDropsTheEditOnly() {
    QWidget* window = open(QStringLiteral("Command_CalFactors"));
    QVERIFY(window);
    auto* grid = child<QTableView>(*window, "CalGrid");
    auto* edit = child<QLineEdit>(*window, "Text_Edit");
    child<QAbstractButton>(*window, "Command_LoadAllCalFactors")->click();
    settle();
    // The first factor read that takes an edit.
    QModelIndex cell;
    for (int row = 0; row < grid->model()->rowCount() && !cell.isValid(); ++row) {
        for (int column = 0; column < grid->model()->columnCount(); ++column) {
            const QModelIndex at = grid->model()->index(row, column);
            if ((at.flags() & Qt::ItemIsEditable) && !at.data().toString().isEmpty()) {
                cell = at;
                break;
            }
        }
    }
    QVERIFY(cell.isValid());
    const QString before = cell.data().toString();
    grid->setFocus();
    grid->setCurrentIndex(cell);
    QTest::keyClicks(grid, QStringLiteral("9"));
    QVERIFY(edit->isVisible());

    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!edit->isVisible());
    QVERIFY(window->isVisible());
    QCOMPARE(cell.data().toString(), before);

    // The next Escape, on the grid, is the window's.
    QTest::keyClick(grid, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
}

void TestEveryWindow::enter_data() {
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("closes");
    QTest::newRow("about: OK") << QStringLiteral("AboutMenu") << QString() << true;
    QTest::newRow("location window: OK") << QStringLiteral("FormAutoLocate") << QString() << true;
    QTest::newRow("adapter window: Exit")
        << QStringLiteral("Command_Adapters") << QString() << true;
    // Windows whose every button works the instrument have no default: Enter writes nothing.
    QTest::newRow("factor grid") << QStringLiteral("Command_CalFactors")
                                 << QStringLiteral("CalGrid") << false;
    QTest::newRow("kV voltage box")
        << QStringLiteral("Command_KVAMP") << QStringLiteral("Text_V") << false;
    QTest::newRow("output setting box")
        << QStringLiteral("Command_SetOutput") << QStringLiteral("Text_SetOutput") << false;
}

void TestEveryWindow::enter() {
    QFETCH(QString, opener);
    QFETCH(QString, focus);
    QFETCH(bool, closes);
    QWidget* window = open(opener);
    QVERIFY2(window, qPrintable(opener));
    const QPointer<QWidget> alive = window;
    QWidget* target = focus.isEmpty() ? window : child<QWidget>(*window, focus);
    if (auto* box = qobject_cast<QLineEdit*>(target)) box->setText(QStringLiteral("10"));
    m_sim->instrument().clearReceived();

    QTest::keyClick(target, Qt::Key_Return);
    settle();

    QCOMPARE(!alive || !alive->isVisible(), closes);
    QCOMPARE(sentCommands(*m_sim), QStringList());
}

QTEST_MAIN(TestEveryWindow)
#include "tst_everywindow.moc"
