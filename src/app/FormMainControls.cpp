/*
 * Builds the main window's widgets, menus and status bar, and stores each one in the FormMain
 * member that the rest of the class connects, enables and reads. buildControls lays out three
 * columns over a right-aligned Exit button: connection and information on the left, three button
 * frames in the middle, and quick setup on the right. buildMenus adds the File, Options, setup and
 * Help menus, and buildStatusBar adds four permanent panels kept in m_panels. The constructor
 * calls these before connectControls and registerWindows, because those read the pointers set here
 * and would find them unset otherwise.
 */
#include "FormMain.h"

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
// These boxes only show text the program writes, such as connection details, instrument
// information and task status, so they are made read-only and the technician cannot edit what is
// shown.
CrLfTextBox* makeTextBox(const QString& name, const QString& accessibleName, QWidget* parent) {
    auto* box = makeControl<CrLfTextBox>(name, accessibleName, parent);
    box->setReadOnly(true);
    return box;
}

QAction* makeAction(QMenu* menu, const QString& name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

// The accessible name is the caption with its mnemonic markers removed, so "&File" is read out as
// "File" rather than with the ampersand.
QMenu* makeMenu(QMenuBar* bar, const QString& name, const QString& caption) {
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(name);
    QString accessible = caption;
    accessible.remove(QLatin1Char('&'));
    menu->setAccessibleName(accessible);
    return menu;
}
}  // namespace

void FormMain::buildControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("FormMainCentral"));
    setCentralWidget(central);

    Frame_ConnectionStatus = makeFrame(QStringLiteral("Frame_ConnectionStatus"),
                                       QStringLiteral("Connection Details"), central);
    Text_ConnectionStatus = makeTextBox(QStringLiteral("Text_ConnectionStatus"),
                                        QStringLiteral("Connection Details"),
                                        Frame_ConnectionStatus);
    // The height is fixed at three text lines plus 12 pixels. With a line spacing of 16 pixels
    // this gives 16 * 3 + 12 = 60 pixels, which holds a three-line driver description without
    // letting the frame grow.
    Text_ConnectionStatus->setFixedHeight(Text_ConnectionStatus->fontMetrics().lineSpacing() * 3 +
                                          12);
    Command_SetupSerial = makeButton(QStringLiteral("Command_SetupSerial"),
                                     QStringLiteral("Configure Serial / GPIB"),
                                     Frame_ConnectionStatus);
    Command_SetupEthernet = makeButton(QStringLiteral("Command_SetupEthernet"),
                                       QStringLiteral("Configure Ethernet"),
                                       Frame_ConnectionStatus);
    Command_SetupUSB = makeButton(QStringLiteral("Command_SetupUSB"),
                                  QStringLiteral("Configure USB"), Frame_ConnectionStatus);
    Command_Autolocate = makeButton(QStringLiteral("Command_Autolocate"),
                                    QStringLiteral("Autolocate Calibrator"),
                                    Frame_ConnectionStatus);
    // The text box spans both grid columns in row 0. The four link buttons fill rows 1 and 2, two
    // per row.
    auto* connection = new QGridLayout(Frame_ConnectionStatus);
    connection->addWidget(Text_ConnectionStatus, 0, 0, 1, 2);
    connection->addWidget(Command_SetupSerial, 1, 0);
    connection->addWidget(Command_SetupEthernet, 1, 1);
    connection->addWidget(Command_SetupUSB, 2, 0);
    connection->addWidget(Command_Autolocate, 2, 1);

    Frame_Info = makeFrame(QStringLiteral("Frame_Info"), QStringLiteral("Information"), central);
    Text_Info =
        makeTextBox(QStringLiteral("Text_Info"), QStringLiteral("Information"), Frame_Info);
    // The minimum is seven lines plus 12 pixels, for example 16 * 7 + 12 = 124 pixels. The stretch
    // factor of 1 below lets the box grow with the window, while the Update button keeps its own
    // size at the right.
    Text_Info->setMinimumHeight(Text_Info->fontMetrics().lineSpacing() * 7 + 12);
    Command_GetInfo = makeButton(QStringLiteral("Command_GetInfo"), QStringLiteral("Update"),
                                 Frame_Info);
    auto* info = new QVBoxLayout(Frame_Info);
    info->addWidget(Text_Info, 1);
    info->addWidget(Command_GetInfo, 0, Qt::AlignRight);

    // Each entry holds the address of the FormMain member pointer to fill, so the lambda assigns
    // the members themselves. The name and caption are C strings; the caption is read as UTF-8.
    struct Listed {
        QPushButton** button;
        const char* name;
        const char* caption;
    };
    // A frame of buttons one under the other.
    const auto buttonColumn = [](QGroupBox* frame, std::initializer_list<Listed> buttons) {
        auto* column = new QVBoxLayout(frame);
        for (const Listed& listed : buttons) {
            *listed.button = makeButton(QLatin1String(listed.name),
                                        QString::fromUtf8(listed.caption), frame);
            column->addWidget(*listed.button);
        }
    };

    // Each call creates the frame's buttons in the listed order, top to bottom, and assigns them
    // to the named members before connectControls and registerWindows use them.
    Frame2 = makeFrame(QStringLiteral("Frame2"), QStringLiteral("Setup"), central);
    buttonColumn(Frame2, {{&Command_Adapters, "Command_Adapters", "Adapters"},
                          {&Command_KVAMP, "Command_KVAMP", "kV Amplifier Setup"},
                          {&Command_PowerCal, "Command_PowerCal", "Power Calibration"},
                          {&Command_SetOutput, "Command_SetOutput", "Set Output"},
                          {&Command_Specifications, "Command_Specifications", "Specifications"}});

    FrameAdvSetup =
        makeFrame(QStringLiteral("FrameAdvSetup"), QStringLiteral("Advanced Setup"), central);
    buttonColumn(FrameAdvSetup,
                 {{&Command_CalFactors, "Command_CalFactors", "Calibration Factors"},
                  {&Command_CorrectionFactors, "Command_CorrectionFactors", "Correction Factors"},
                  {&Command_Date, "Command_Date", "Date and Time"}});

    FrameExtra = makeFrame(QStringLiteral("FrameExtra"), QStringLiteral("Extra"), central);
    buttonColumn(FrameExtra,
                 {{&Command_ViewCalHistory, "Command_ViewCalHistory", "View Calibration History"},
                  {&Command_SetupPassword, "Command_SetupPassword", "Send Setup Password"},
                  {&Command_SendPassword, "Command_SendPassword", "Send Cal Password"},
                  {&Command_SendExitPassword, "Command_SendExitPassword", "Exit Setup Mode"},
                  {&Command_Reboot, "Command_Reboot", "Reboot"},
                  {&Command_CloseComm, "Command_CloseComm", "Close Comm Port"},
                  {&Command_WipeEEPROM, "Command_WipeEEPROM", "Wipe EEPROM"}});

    FrameQuickSetup =
        makeFrame(QStringLiteral("FrameQuickSetup"), QStringLiteral("Quick Setup"), central);
    Check_Date = makeCheck(QStringLiteral("Check_Date"),
                           QStringLiteral("Set Current Date and Time"), FrameQuickSetup);
    Check_CalPassword = makeCheck(QStringLiteral("Check_CalPassword"),
                                  QStringLiteral("User Password"), FrameQuickSetup);
    // The box starts with the text "1234". performSetupTasks passes whatever the box holds as the
    // user password, so this text is sent unless the technician changes it. The width is capped at
    // about 14 average characters.
    Text_UserPassword = new QLineEdit(QStringLiteral("1234"), FrameQuickSetup);
    Text_UserPassword->setObjectName(QStringLiteral("Text_UserPassword"));
    Text_UserPassword->setAccessibleName(QStringLiteral("User Password"));
    Text_UserPassword->setMaximumWidth(Text_UserPassword->fontMetrics().averageCharWidth() * 14);
    Check_ClearCal = makeCheck(QStringLiteral("Check_ClearCal"),
                               QStringLiteral("Clear Calibration Factors"), FrameQuickSetup);
    Check_Specs = makeCheck(QStringLiteral("Check_Specs"),
                            QStringLiteral("Load Default Specifications"), FrameQuickSetup);
    Check_Uncerts = makeCheck(QStringLiteral("Check_Uncerts"),
                              QStringLiteral("Load Default Imported Uncertainties"),
                              FrameQuickSetup);
    Check_Thermocouple = makeCheck(QStringLiteral("Check_Thermocouple"),
                                   QStringLiteral("Thermocouple Tables"), FrameQuickSetup);
    Check_BackupCal = makeCheck(QStringLiteral("Check_BackupCal"),
                                QStringLiteral("Backup Active Calibration Factors"),
                                FrameQuickSetup);
    Command_SetupTasks = makeButton(QStringLiteral("Command_SetupTasks"),
                                    QStringLiteral("Perform Selected Tasks"), FrameQuickSetup);
    Command_SetDefaultSpec = makeButton(QStringLiteral("Command_SetDefaultSpec"),
                                        QStringLiteral("Set Default"), FrameQuickSetup);
    Command_SetDefaultSpec->setAccessibleDescription(
        QStringLiteral("Choose the default specification file"));
    Command_SetDefaultUncert = makeButton(QStringLiteral("Command_SetDefaultUncert"),
                                          QStringLiteral("Set Default"), FrameQuickSetup);
    Command_SetDefaultUncert->setAccessibleDescription(
        QStringLiteral("Choose the default uncertainty file"));
    Text_Status = makeTextBox(QStringLiteral("Text_Status"), QStringLiteral("Text_Status"),
                              FrameQuickSetup);
    // The status box starts hidden. SetupTasks shows it through showStatusBox while a task run is
    // in progress; at other times showMainStatus repeats its text in the status bar.
    Text_Status->setVisible(false);
    // Column 0 stretches so the check boxes take the spare width. Each Set Default button sits in
    // column 1 on the row below the check box it belongs to, and the stretch on row 11 keeps the
    // rows packed at the top.
    auto* quick = new QGridLayout(FrameQuickSetup);
    quick->setColumnStretch(0, 1);
    quick->addWidget(Check_Date, 0, 0, 1, 2);
    quick->addWidget(Check_CalPassword, 1, 0);
    quick->addWidget(Text_UserPassword, 1, 1);
    quick->addWidget(Check_ClearCal, 2, 0, 1, 2);
    quick->addWidget(Check_Specs, 3, 0, 1, 2);
    quick->addWidget(Command_SetDefaultSpec, 4, 1);
    quick->addWidget(Check_Uncerts, 5, 0, 1, 2);
    quick->addWidget(Command_SetDefaultUncert, 6, 1);
    quick->addWidget(Check_Thermocouple, 7, 0, 1, 2);
    quick->addWidget(Check_BackupCal, 8, 0, 1, 2);
    quick->addWidget(Command_SetupTasks, 9, 0, 1, 2);
    quick->addWidget(Text_Status, 10, 0, 1, 2);
    quick->setRowStretch(11, 1);

    Command_Exit = makeButton(QStringLiteral("Command_Exit"), QStringLiteral("Exit"), central);

    auto* left = new QVBoxLayout;
    left->addWidget(Frame_ConnectionStatus);
    left->addWidget(Frame_Info, 1);
    auto* middle = new QVBoxLayout;
    middle->addWidget(Frame2);
    middle->addWidget(FrameAdvSetup);
    middle->addWidget(FrameExtra);
    middle->addStretch(1);
    auto* columns = new QHBoxLayout;
    // The left column, middle column and quick-setup frame share the width in the ratio 3 : 2 : 3.
    columns->addLayout(left, 3);
    columns->addLayout(middle, 2);
    columns->addWidget(FrameQuickSetup, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(Command_Exit);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(columns, 1);
    layout->addLayout(bottom);
}

void FormMain::buildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = makeMenu(bar, QStringLiteral("MenuFile"), QStringLiteral("&File"));
    MenuFileExit = makeAction(file, QStringLiteral("MenuFileExit"), QStringLiteral("E&xit"));

    QMenu* options = makeMenu(bar, QStringLiteral("MenuOptions"), QStringLiteral("&Options"));
    MenuOptionsOptions =
        makeAction(options, QStringLiteral("MenuOptionsOptions"), QStringLiteral("&Options"));

    QMenu* setup = makeMenu(bar, QStringLiteral("MenuSetup"), QStringLiteral("4718 Setup"));
    MenuSetupCal =
        makeAction(setup, QStringLiteral("MenuSetupCal"), QStringLiteral("Calibration Factors"));
    MenuSetupSpecifications = makeAction(setup, QStringLiteral("MenuSetupSpecifications"),
                                         QStringLiteral("Specifications"));
    MenuSetupThermocouple = makeAction(setup, QStringLiteral("MenuSetupThermocouple"),
                                       QStringLiteral("Thermocouple"));
    MenuSetupUncertainties = makeAction(setup, QStringLiteral("MenuSetupUncertainties"),
                                        QStringLiteral("Imported Uncertainties"));
    // The PRT window is not part of this program; the entry is shown so that the menu reads as
    // the technicians know it, and disabled so that nothing seems to fail.
    MenuSetupPRT = makeAction(setup, QStringLiteral("MenuSetupPRT"), QStringLiteral("PRT"));
    MenuSetupPRT->setEnabled(false);

    QMenu* help = makeMenu(bar, QStringLiteral("HelpMenu"), QStringLiteral("Help"));
    AboutMenu = makeAction(help, QStringLiteral("AboutMenu"), QStringLiteral("About"));
}

void FormMain::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setAccessibleName(QStringLiteral("StatusBar1"));
    const QString names[4] = {QStringLiteral("Port"), QStringLiteral("Activity"),
                              QStringLiteral("Time"), QStringLiteral("Date")};
    // Widths are counted in widths of the digit '0'. For example, if '0' is 7 pixels wide, the
    // activity panel is at least 26 * 7 = 182 pixels wide, which leaves room for its strokes
    // without resizing the bar.
    const int widths[4] = {12, 26, 8, 12};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(bar);
        // The panels are named StatusBar1_Panel1 to StatusBar1_Panel4, matching panelText's
        // numbering from 1. m_panels is indexed from 0, so panelText(1) reads m_panels[0], the
        // port panel.
        panel->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(i + 1));
        panel->setAccessibleName(names[i]);
        // Plain text is used so that port names, reasons and reply text are shown exactly as given
        // and are never read as rich-text markup.
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setMinimumWidth(panel->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                               widths[i]);
        // Permanent, so that a message in the bar never hides the panels.
        bar->addPermanentWidget(panel);
        m_panels[i] = panel;
    }
}
