/*
 * A modeless Progress window that mirrors a ProgressCounter on a bar and a label. Each public call
 * changes the counter first and then redraws both widgets.
 */
#include "ProgressDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

// Not modal, so the window that shows it stays usable while the reply arrives.
ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    setModal(false);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar->setAccessibleName(QStringLiteral("Progress"));
    m_progressBar->setTextVisible(false);

    LabelMessage = new QLabel(this);
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    LabelMessage->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_progressBar);
    layout->addWidget(LabelMessage);
    setMinimumWidth(320);

    showCounter();
}

// Copies the counter into the widgets, truncating its double max and value to int. The constructor
// calls it, so the window starts out showing the counter's defaults.
void ProgressDialog::showCounter() {
    m_progressBar->setRange(0, static_cast<int>(m_counter.max()));
    m_progressBar->setValue(static_cast<int>(m_counter.value()));
    LabelMessage->setText(m_counter.message());
}

void ProgressDialog::Increment() {
    m_counter.Increment();
    showCounter();
}

void ProgressDialog::ProgressText(const QString& text) {
    m_counter.ProgressText(text);
    showCounter();
}

void ProgressDialog::Reset() {
    m_counter.Reset();
    showCounter();
}

void ProgressDialog::SetMaxLines(qint16 NewMax) {
    m_counter.SetMaxLines(NewMax);
    showCounter();
}

void ProgressDialog::SetMaxCharacters(qint16 NewMax) {
    m_counter.SetMaxCharacters(NewMax);
    showCounter();
}
