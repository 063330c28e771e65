#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The product's title screen, shown modal from "About".
class StartForm : public QDialog {
    Q_OBJECT
public:
    explicit StartForm(QWidget* parent = nullptr);

    // The caller shows the OK button before it shows the window.
    void showOKButton();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void OKBut_Click();

private:
    QLabel* CompLogo;
    QLabel* VerLab;
    QPushButton* OKBut;
};

// "V" + major + "." + minor of the program's version.
QString versionLabelText(int major, int minor);
