/*
 * Builds the main window's widgets, menus and status bar, and gives each one an object name and an
 * accessible name. buildControls makes the four frames and the Exit button and stores each control
 * in its member pointer. buildMenus fills the menu bar and keeps only the actions, and
 * buildStatusBar makes the four numbered panels and the session label. These functions only create
 * and lay out widgets, so the member pointers stay unset until they run and must be filled before
 * anything connects to them or writes into them.
 */
#include "MainWindow.h"

#include "platform/WindowHelpers.h"
#include "windows/Controls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {
// Every text box this window shows is for display only: the program writes into it and the user
// cannot edit it.
CrLfTextBox* makeTextBox(const QString& name, const QString& accessibleName, QWidget* parent) {
    auto* box = makeControl<CrLfTextBox>(name, accessibleName, parent);
    box->setReadOnly(true);
    return box;
}

// Adds an entry with its visible caption, where a '&' marks the keyboard mnemonic, and sets the
// object name the entry can be looked up by.
QAction* makeAction(QMenu* menu, const QString& name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

// The accessible name is the caption without its '&' mnemonic markers, so "&File" is announced as
// "File". A caption with none, such as "Help", is used unchanged.
QMenu* makeMenu(QMenuBar* bar, const QString& name, const QString& caption) {
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(name);
    QString accessible = caption;
    accessible.remove(QLatin1Char('&'));
    menu->setAccessibleName(accessible);
    return menu;
}
}  // namespace

// Lays out three columns over a bottom row. Connection details sit above information on the left,
// the Setup, Advanced Setup and Extra button frames sit in the middle, and Quick Setup is on the
// right.
void MainWindow::buildControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("FormMainCentral"));
    setCentralWidget(central);

    m_connectionStatusFrame = makeFrame(QStringLiteral("Frame_ConnectionStatus"),
                                        QStringLiteral("Connection Details"), central);
    m_connectionStatusText = makeTextBox(QStringLiteral("Text_ConnectionStatus"),
                                         QStringLiteral("Connection Details"),
                                         m_connectionStatusFrame);
    // Three text lines high plus 12 pixels. The height is fixed, so this box never grows or
    // shrinks with the window, unlike the information box below.
    m_connectionStatusText->setFixedHeight(m_connectionStatusText->fontMetrics().lineSpacing() * 3 +
                                          12);
    m_setupSerial = makeButton(QStringLiteral("Command_SetupSerial"),
                               QStringLiteral("Configure Serial / GPIB"),
                               m_connectionStatusFrame);
    m_setupEthernet = makeButton(QStringLiteral("Command_SetupEthernet"),
                                 QStringLiteral("Configure Ethernet"),
                                 m_connectionStatusFrame);
    m_setupUsb = makeButton(QStringLiteral("Command_SetupUSB"),
                            QStringLiteral("Configure USB"), m_connectionStatusFrame);
    m_autolocate = makeButton(QStringLiteral("Command_Autolocate"),
                              QStringLiteral("Autolocate Calibrator"),
                              m_connectionStatusFrame);
    // The text spans both columns of row 0, and the three configure buttons and the locate button
    // fill a two-by-two grid under it.
    auto* connection = new QGridLayout(m_connectionStatusFrame);
    connection->addWidget(m_connectionStatusText, 0, 0, 1, 2);
    connection->addWidget(m_setupSerial, 1, 0);
    connection->addWidget(m_setupEthernet, 1, 1);
    connection->addWidget(m_setupUsb, 2, 0);
    connection->addWidget(m_autolocate, 2, 1);

    m_infoFrame = makeFrame(QStringLiteral("Frame_Info"), QStringLiteral("Information"), central);
    m_infoText =
        makeTextBox(QStringLiteral("Text_Info"), QStringLiteral("Information"), m_infoFrame);
    // At least seven lines plus 12 pixels high. With stretch factor 1 it takes whatever height the
    // left column has left over.
    m_infoText->setMinimumHeight(m_infoText->fontMetrics().lineSpacing() * 7 + 12);
    m_getInfo = makeButton(QStringLiteral("Command_GetInfo"), QStringLiteral("Update"),
                           m_infoFrame);
    auto* info = new QVBoxLayout(m_infoFrame);
    info->addWidget(m_infoText, 1);
    info->addWidget(m_getInfo, 0, Qt::AlignRight);

    // Each entry holds the address of the member pointer to fill, so the lambda below can create
    // the button and store it in the right field in one pass.
    struct Listed {
        QPushButton** button;
        const char* name;
        const char* caption;
    };
    // A frame of buttons one under the other.
    const auto buttonColumn = [](QGroupBox* frame, std::initializer_list<Listed> buttons) {
        // The layout is installed on the frame itself, and buttons are added in list order from
        // top to bottom. Names are read as Latin-1 and captions as UTF-8.
        auto* column = new QVBoxLayout(frame);
        for (const Listed& listed : buttons) {
            *listed.button = makeButton(QLatin1String(listed.name),
                                        QString::fromUtf8(listed.caption), frame);
            column->addWidget(*listed.button);
        }
    };

    m_frame2 = makeFrame(QStringLiteral("Frame2"), QStringLiteral("Setup"), central);
    buttonColumn(m_frame2, {{&m_adapters, "Command_Adapters", "Adapters"},
                          {&m_kvamp, "Command_KVAMP", "kV Amplifier Setup"},
                          {&m_powerCal, "Command_PowerCal", "Power Calibration"},
                          {&m_setOutput, "Command_SetOutput", "Set Output"},
                          {&m_specifications, "Command_Specifications", "Specifications"}});

    FrameAdvSetup =
        makeFrame(QStringLiteral("FrameAdvSetup"), QStringLiteral("Advanced Setup"), central);
    buttonColumn(FrameAdvSetup,
                 {{&m_calFactors, "Command_CalFactors", "Calibration Factors"},
                  {&m_correctionFactors, "Command_CorrectionFactors", "Correction Factors"},
                  {&m_date, "Command_Date", "Date and Time"}});

    FrameExtra = makeFrame(QStringLiteral("FrameExtra"), QStringLiteral("Extra"), central);
    buttonColumn(FrameExtra,
                 {{&m_viewCalHistory, "Command_ViewCalHistory", "View Calibration History"},
                  {&m_setupPassword, "Command_SetupPassword", "Send Setup Password"},
                  {&m_sendPassword, "Command_SendPassword", "Send Cal Password"},
                  {&m_sendExitPassword, "Command_SendExitPassword", "Exit Setup Mode"},
                  {&m_reboot, "Command_Reboot", "Reboot"},
                  {&m_closeComm, "Command_CloseComm", "Close Comm Port"},
                  {&m_wipeEeprom, "Command_WipeEEPROM", "Wipe EEPROM"}});

    FrameQuickSetup =
        makeFrame(QStringLiteral("FrameQuickSetup"), QStringLiteral("Quick Setup"), central);
    m_dateCheck = makeCheck(QStringLiteral("Check_Date"),
                            QStringLiteral("Set Current Date and Time"), FrameQuickSetup);
    m_calPasswordCheck = makeCheck(QStringLiteral("Check_CalPassword"),
                                   QStringLiteral("User Password"), FrameQuickSetup);
    // The field starts with the text 1234 and is kept narrow, about 14 average character widths,
    // so that it fits beside its check box in row 1.
    m_userPasswordText = new QLineEdit(QStringLiteral("1234"), FrameQuickSetup);
    m_userPasswordText->setObjectName(QStringLiteral("Text_UserPassword"));
    m_userPasswordText->setAccessibleName(QStringLiteral("User Password"));
    m_userPasswordText->setMaximumWidth(m_userPasswordText->fontMetrics().averageCharWidth() * 14);
    m_clearCalCheck = makeCheck(QStringLiteral("Check_ClearCal"),
                                QStringLiteral("Clear Calibration Factors"), FrameQuickSetup);
    m_specsCheck = makeCheck(QStringLiteral("Check_Specs"),
                             QStringLiteral("Load Default Specifications"), FrameQuickSetup);
    m_uncertsCheck = makeCheck(QStringLiteral("Check_Uncerts"),
                               QStringLiteral("Load Default Imported Uncertainties"),
                               FrameQuickSetup);
    m_thermocoupleCheck = makeCheck(QStringLiteral("Check_Thermocouple"),
                                    QStringLiteral("Thermocouple Tables"), FrameQuickSetup);
    m_backupCalCheck = makeCheck(QStringLiteral("Check_BackupCal"),
                                 QStringLiteral("Backup Active Calibration Factors"),
                                 FrameQuickSetup);
    m_setupTasks = makeButton(QStringLiteral("Command_SetupTasks"),
                              QStringLiteral("Perform Selected Tasks"), FrameQuickSetup);
    m_setDefaultSpec = makeButton(QStringLiteral("Command_SetDefaultSpec"),
                                  QStringLiteral("Set Default"), FrameQuickSetup);
    // Both buttons share the caption "Set Default", so their accessible names and descriptions are
    // what tell them apart.
    m_setDefaultSpec->setAccessibleName(QStringLiteral("Set Default Specification File"));
    m_setDefaultSpec->setAccessibleDescription(
        QStringLiteral("Choose the default specification file"));
    m_setDefaultUncert = makeButton(QStringLiteral("Command_SetDefaultUncert"),
                                    QStringLiteral("Set Default"), FrameQuickSetup);
    m_setDefaultUncert->setAccessibleName(QStringLiteral("Set Default Uncertainty File"));
    m_setDefaultUncert->setAccessibleDescription(
        QStringLiteral("Choose the default uncertainty file"));
    m_statusText = makeTextBox(QStringLiteral("Text_Status"), QStringLiteral("Quick Setup Status"),
                               FrameQuickSetup);
    // Starts hidden, as the Stop button below does. Both are still given their own rows, so
    // showing them later needs no change to the layout.
    m_statusText->setVisible(false);
    // Column 0 stretches, so the check boxes take the spare width. Column 1 holds the password
    // field and the two Set Default buttons, each placed in the row under the check box it belongs
    // to.
    auto* quick = new QGridLayout(FrameQuickSetup);
    quick->setColumnStretch(0, 1);
    quick->addWidget(m_dateCheck, 0, 0, 1, 2);
    quick->addWidget(m_calPasswordCheck, 1, 0);
    quick->addWidget(m_userPasswordText, 1, 1);
    quick->addWidget(m_clearCalCheck, 2, 0, 1, 2);
    quick->addWidget(m_specsCheck, 3, 0, 1, 2);
    quick->addWidget(m_setDefaultSpec, 4, 1);
    quick->addWidget(m_uncertsCheck, 5, 0, 1, 2);
    quick->addWidget(m_setDefaultUncert, 6, 1);
    quick->addWidget(m_thermocoupleCheck, 7, 0, 1, 2);
    quick->addWidget(m_backupCalCheck, 8, 0, 1, 2);
    // Shown while the tasks run: they end at the next exchange, out of setup mode.
    m_stopTasks = makeButton(QStringLiteral("Command_StopTasks"), QStringLiteral("Stop"),
                             FrameQuickSetup);
    m_stopTasks->setAccessibleName(QStringLiteral("Stop Selected Tasks"));
    m_stopTasks->setVisible(false);
    quick->addWidget(m_setupTasks, 9, 0, 1, 2);
    quick->addWidget(m_stopTasks, 10, 0, 1, 2);
    quick->addWidget(m_statusText, 11, 0, 1, 2);
    // The empty row 12 stretches and pushes all the other rows to the top of the frame.
    quick->setRowStretch(12, 1);

    // Parented to the central widget but placed in the bottom row built below, not in any frame.
    m_exit = makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), central);

    auto* left = new QVBoxLayout;
    left->addWidget(m_connectionStatusFrame);
    left->addWidget(m_infoFrame, 1);
    auto* middle = new QVBoxLayout;
    middle->addWidget(m_frame2);
    middle->addWidget(FrameAdvSetup);
    middle->addWidget(FrameExtra);
    middle->addStretch(1);
    // The width is shared 3:2:3 between the left column, the middle button column and Quick Setup.
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addLayout(middle, 2);
    columns->addWidget(FrameQuickSetup, 3);
    // The stretch before the button keeps Exit at the right edge.
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_exit);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(columns, 1);
    layout->addLayout(bottom);
}

// Menus appear in the order they are added: File, Options, 4718 Setup, View, Help. Only the action
// pointers are kept, because the menus belong to the bar.
void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setAccessibleName(QStringLiteral("Menu Bar"));
    QMenu* file = makeMenu(bar, QStringLiteral("MenuFile"), QStringLiteral("&File"));
    m_fileExitAction = makeAction(file, QStringLiteral("MenuFileExit"), QStringLiteral("E&xit"));

    QMenu* options = makeMenu(bar, QStringLiteral("MenuOptions"), QStringLiteral("&Options"));
    m_optionsAction =
        makeAction(options, QStringLiteral("MenuOptionsOptions"), QStringLiteral("&Options"));

    QMenu* setup = makeMenu(bar, QStringLiteral("MenuSetup"), QStringLiteral("4718 Setup"));
    m_setupCalAction =
        makeAction(setup, QStringLiteral("MenuSetupCal"), QStringLiteral("Calibration Factors"));
    m_setupSpecificationsAction = makeAction(setup, QStringLiteral("MenuSetupSpecifications"),
                                             QStringLiteral("Specifications"));
    m_setupThermocoupleAction = makeAction(setup, QStringLiteral("MenuSetupThermocouple"),
                                           QStringLiteral("Thermocouple"));
    m_setupUncertaintiesAction = makeAction(setup, QStringLiteral("MenuSetupUncertainties"),
                                            QStringLiteral("Imported Uncertainties"));
    // The PRT window is not part of this program; the entry is shown so that the menu reads as
    // the technicians know it, and disabled so that nothing seems to fail.
    m_setupPrtAction = makeAction(setup, QStringLiteral("MenuSetupPRT"), QStringLiteral("PRT"));
    m_setupPrtAction->setEnabled(false);

    QMenu* view = makeMenu(bar, QStringLiteral("MenuView"), QStringLiteral("&View"));
    m_communicationLogAction = makeAction(view, QStringLiteral("MenuViewCommunicationLog"),
                                          QStringLiteral("Communication &Log"));
    m_viewDriftAction = makeAction(view, QStringLiteral("MenuViewDrift"), QStringLiteral("&Drift"));

    QMenu* help = makeMenu(bar, QStringLiteral("HelpMenu"), QStringLiteral("Help"));
    m_aboutAction = makeAction(help, QStringLiteral("AboutMenu"), QStringLiteral("About"));
}

// Builds the four numbered panels that panelText reads, where m_panels[0] is panel 1, and the
// session label to their left.
void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setAccessibleName(QStringLiteral("Status Bar"));
    const QString names[4] = {QStringLiteral("Port"), QStringLiteral("Activity"),
                              QStringLiteral("Time"), QStringLiteral("Date")};
    // Minimum widths are counted in widths of the digit 0. For example, the Activity panel is at
    // least 26 such widths.
    const int widths[4] = {12, 26, 8, 12};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(bar);
        // The panels are named StatusBar1_Panel1 to StatusBar1_Panel4, one higher than their array
        // index.
        panel->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(i + 1));
        panel->setAccessibleName(names[i]);
        // Plain text, so reply text shown in a panel is never read as rich-text markup.
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setMinimumWidth(panel->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                               widths[i]);
        // Permanent, so that a message in the bar never hides the panels.
        bar->addPermanentWidget(panel);
        m_panels[i] = panel;
    }
    // The link, the instrument's mode and the last result; while another window works, what
    // it is doing, so this window is never greyed out without a word.
    m_sessionStatus = new QLabel(bar);
    m_sessionStatus->setObjectName(QStringLiteral("SessionStatus"));
    m_sessionStatus->setAccessibleName(QStringLiteral("Instrument status"));
    m_sessionStatus->setTextFormat(Qt::PlainText);
    // Inserted at index 0 with stretch 1, so it sits left of the four panels and takes all the
    // width they leave.
    bar->insertPermanentWidget(0, m_sessionStatus, 1);
}
