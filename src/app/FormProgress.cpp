/*
 * A modeless progress dialog that mirrors a counter object. Every public call first changes
 * m_counter and then calls showCounter, which copies the counter's maximum, value and message into
 * the bar and the label. The widgets keep no state of their own, so the counter is what callers
 * change.
 */
#include "FormProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

FormProgress::FormProgress(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    setModal(false);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setAccessibleName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);

    LabelMessage = new QLabel(this);
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    LabelMessage->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ProgressBar1);
    layout->addWidget(LabelMessage);
    setMinimumWidth(320);

    // Run once here so the bar and label show the counter's starting state before any call changes
    // it.
    showCounter();
}

void FormProgress::showCounter() {
    // The range is set before the value because QProgressBar ignores a value outside its current
    // range; a value above the old maximum would otherwise be dropped.
    ProgressBar1->setRange(0, static_cast<int>(m_counter.max()));
    ProgressBar1->setValue(static_cast<int>(m_counter.value()));
    LabelMessage->setText(m_counter.message());
}

void FormProgress::Increment() {
    m_counter.Increment();
    showCounter();
}

void FormProgress::ProgressText(const QString& text) {
    m_counter.ProgressText(text);
    showCounter();
}

void FormProgress::Reset() {
    m_counter.Reset();
    showCounter();
}

void FormProgress::SetMaxLines(qint16 NewMax) {
    m_counter.SetMaxLines(NewMax);
    showCounter();
}

void FormProgress::SetMaxCharacters(qint16 NewMax) {
    m_counter.SetMaxCharacters(NewMax);
    showCounter();
}
