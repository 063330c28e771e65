#pragma once

#include "Dialogs.h"

class QFileDialog;
class QMessageBox;

// Message boxes and file dialogs on screen, parented to the active window so that they stay
// on top of the window that asked.
class WidgetDialogs final : public Dialogs {
protected:
    QCoro::Task<MsgResult> showLater(MessageBoxRequest request) override;
    void showAndGoOn(const MessageBoxRequest& request) override;
    QCoro::Task<QString> openFileLater(FileDialogRequest request) override;
    QCoro::Task<QString> saveFileLater(FileDialogRequest request) override;

private:
    QCoro::Task<QString> chooseFile(FileDialogRequest request, bool save);
};

// How a request becomes a Qt box or dialog; apart so that tests can look at the result without
// a user to close it.
void configureMessageBox(QMessageBox& box, const MessageBoxRequest& request);
MsgResult messageBoxResult(int standardButton, MsgButtons buttons);
void configureFileDialog(QFileDialog& dialog, const FileDialogRequest& request, bool save);
