#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The product's title screen, shown modal from "About".
class StartDialog : public QDialog {
    Q_OBJECT
public:
    explicit StartDialog(QWidget* parent = nullptr);

    // The caller shows the OK button before it shows the window.
    void showOKButton();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onOkClicked();

private:
    QLabel* m_logo;
    QLabel* m_versionLabel;
    QPushButton* m_ok;
};

// "V" + major + "." + minor of the program's version.
QString versionLabelText(int major, int minor);
