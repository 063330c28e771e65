#pragma once

#include "ProgressCounter.h"

#include <QDialog>

class QLabel;
class QProgressBar;

// Shows how far a long reply has arrived. A window expecting one shows this window, says how
// many lines or characters to expect, and closes it afterwards; while it is visible every poll of
// an exchange feeds it the reply so far (ShowActivity).
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    void Increment();
    void ProgressText(const QString& text);
    void Reset();
    void SetMaxLines(qint16 NewMax);
    void SetMaxCharacters(qint16 NewMax);

    const ProgressCounter& counter() const { return m_counter; }

private:
    void showCounter();

    ProgressCounter m_counter;
    QProgressBar* m_progressBar;
    QLabel* LabelMessage;
};
