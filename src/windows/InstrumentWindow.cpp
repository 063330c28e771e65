#include "InstrumentWindow.h"

#include "OperationButtons.h"
#include "drivers/InstrumentSession.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "windows/Controls.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include <utility>

InstrumentWindow::InstrumentWindow(InstrumentSession& session, QWidget* parent, Kind kind)
    : QDialog(parent, kind == Kind::Modeless ? Qt::Window : Qt::Dialog),
      m_session(session),
      m_kind(kind),
      m_operationButtons(new OperationButtons(session, this)),
      m_footer(new QWidget(this)) {
    setModal(kind == Kind::Modal);
    m_footer->setObjectName(QStringLiteral("Footer"));
    auto* rows = new QVBoxLayout(m_footer);
    rows->setContentsMargins(0, 0, 0, 0);

    m_progressRow = new QWidget(m_footer);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    // The two lines are read out by what they say; a name would hide their text.
    m_progressText = makeLabel(QStringLiteral("ProgressText"), QString(), m_progressRow);
    m_progressText->setAccessibleDescription(QStringLiteral("Progress"));
    m_progressBar = makeControl<QProgressBar>(QStringLiteral("OperationProgress"),
                                              QStringLiteral("Operation progress"), m_progressRow);
    m_progressBar->setTextVisible(false);
    m_stop = makeButton(QStringLiteral("Command_Stop"), QStringLiteral("Stop"), m_progressRow);
    m_stop->setToolTip(QStringLiteral("Stop at the next exchange with the instrument"));
    connect(m_stop, &QPushButton::clicked, this, &InstrumentWindow::onStopClicked);
    progress->addWidget(m_progressText, 1);
    progress->addWidget(m_progressBar, 1);
    progress->addWidget(m_stop);
    m_progressRow->hide();
    rows->addWidget(m_progressRow);

    auto* statusRow = new QHBoxLayout;
    m_outputOn = makeLabel(QStringLiteral("OutputOnIndicator"), QStringLiteral("OUTPUT ON"),
                           m_footer);
    // Red with white text whatever the theme: a live output must not blend in.
    m_outputOn->setStyleSheet(QStringLiteral(
        "QLabel { background: #c00000; color: white; font-weight: bold; padding: 2px 6px; }"));
    m_outputOn->hide();
    m_statusLine = makeLabel(QStringLiteral("StatusLine"), QString(), m_footer);
    m_statusLine->setAccessibleDescription(QStringLiteral("Status"));
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setFrameShape(QFrame::StyledPanel);
    m_statusLine->setFrameShadow(QFrame::Sunken);
    statusRow->addWidget(m_outputOn);
    statusRow->addWidget(m_statusLine, 1);
    rows->addLayout(statusRow);

    connect(&session, &InstrumentSession::busyChanged, this, &InstrumentWindow::closeOnceIdle);
    connect(&session, &InstrumentSession::progressed, this, &InstrumentWindow::showProgress);
    connect(&session.status(), &SessionStatus::changed, this,
            &InstrumentWindow::refreshStatusLine);
    refreshStatusLine();
}

void InstrumentWindow::placeFooter() {
    // Under everything the window laid out.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        box->addWidget(m_footer);
    } else if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addWidget(m_footer, grid->rowCount(), 0, 1, grid->columnCount());
    }
    m_footerPlaced = true;
}

QWidget* InstrumentWindow::takeFooter() {
    m_footerPlaced = true;
    // The window sizes its parts itself, on resizing only: the progress row keeps its room
    // while hidden, so that showing it never pushes the status line off the window.
    QSizePolicy policy = m_progressRow->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_progressRow->setSizePolicy(policy);
    return m_footer;
}

void InstrumentWindow::showStatus(const QString& text) { m_session.setResult(text); }

void InstrumentWindow::refreshStatusLine() {
    const QString text = m_session.status().text();
    m_statusLine->setText(text);
    m_statusLine->setVisible(!text.isEmpty());
}

void InstrumentWindow::showOutputOn(bool on) { m_outputOn->setVisible(on); }

void InstrumentWindow::useProgressBar(QProgressBar* bar) {
    m_ownBar = bar;
    m_progressBar->setVisible(bar == nullptr);
}

void InstrumentWindow::showProgress(QObject*, const OperationProgress& progress) {
    if (!runsItsOperation()) return;
    QProgressBar* bar = m_ownBar ? m_ownBar.data() : m_progressBar;
    if (progress.isWait()) {
        // Nothing to count: the bar runs to and fro.
        bar->setRange(0, 0);
        m_waiting = progress;
        stopWaitTicks();
        m_waitTick = m_session.clock().callAfter(1000, this, [this] { tickWait(); });
    } else {
        bar->setRange(0, std::max(progress.total, 1));
        bar->setValue(std::clamp(progress.done, 0, std::max(progress.total, 1)));
        m_waiting.reset();
        stopWaitTicks();
    }
    m_progressText->setText(progress.textAt(m_session.clock().monotonicMs()));
    m_stop->setEnabled(true);
    m_progressRow->show();
}

void InstrumentWindow::tickWait() {
    m_waitTick = 0;
    if (!m_waiting) return;
    m_progressText->setText(m_waiting->textAt(m_session.clock().monotonicMs()));
    m_waitTick = m_session.clock().callAfter(1000, this, [this] { tickWait(); });
}

void InstrumentWindow::stopWaitTicks() {
    if (m_waitTick != 0) m_session.clock().cancel(std::exchange(m_waitTick, 0));
}

void InstrumentWindow::onStopClicked() {
    if (!runsItsOperation()) return;
    m_session.requestStop(m_session.owner());
    m_stop->setEnabled(false);
    m_progressText->setText(QStringLiteral("Stopping at the next exchange…"));
}

QList<QPushButton*> InstrumentWindow::addOperationButtons(QWidget* parent,
                                                          const QList<OperationButton>& buttons) {
    QList<QPushButton*> made;
    for (const OperationButton& operation : buttons) {
        QPushButton* button = makeButton(QLatin1String(operation.name), operation.caption, parent);
        if (operation.click) connect(button, &QPushButton::clicked, this, operation.click);
        addOperationControl(button);
        made << button;
    }
    return made;
}

QPushButton* InstrumentWindow::makeOperationButton(const QString& name, const QString& caption) {
    QPushButton* button = makeButton(name, caption, this);
    addOperationControl(button);
    return button;
}

QRadioButton* InstrumentWindow::makeOperationOption(const QString& name, const QString& caption,
                                                   const QString& accessibleName) {
    QRadioButton* option = makeOption(name, caption, accessibleName, this);
    addOperationControl(option);
    return option;
}

void InstrumentWindow::addOperationControl(QObject* control) { m_operationButtons->add(control); }

void InstrumentWindow::showEvent(QShowEvent* event) {
    if (!m_footerPlaced) placeFooter();
    QDialog::showEvent(event);
    // Opened again after Exit while its last operation still ran: the unload is off.
    if (m_kind == Kind::Modeless) m_session.keep(this);
    emit windowShown();
    if (event->spontaneous() || m_shown) return;
    m_shown = true;
    firstShown();
}

bool InstrumentWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        QMetaObject::invokeMethod(this, &InstrumentWindow::activated, Qt::QueuedConnection);
    return QDialog::event(event);
}

bool InstrumentWindow::runsItsOperation() const {
    if (!m_session.busy()) return false;
    for (const QObject* owner = m_session.owner(); owner; owner = owner->parent()) {
        if (owner == this) return true;
    }
    return false;
}

void InstrumentWindow::keyPressEvent(QKeyEvent* event) {
    // Escape leaves a window of its own the way its close button does, so a grid with edits not
    // yet written asks first; never while its own operation runs, where a stray key would hide
    // the work under way. A cell editor and a command line take their Escape before it gets here.
    if (m_kind == Kind::Modeless && event->matches(QKeySequence::Cancel)) {
        if (!runsItsOperation()) close();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QCoro::Task<> InstrumentWindow::askToStop(int result) {
    if (m_asking) co_return;
    m_asking = true;
    const QPointer<InstrumentWindow> self(this);
    const QString question =
        QStringLiteral("Stop what this window is doing and close it? The instrument is left "
                       "out of any setup or calibration mode this window entered.");
    const QString title = QStringLiteral("Stop?");
    const MsgResult answer =
        co_await m_dialogs->ask(question, title, MsgIcon::Question, MsgButtons::YesNo,
                                MsgResult::No);
    if (!self) co_return;
    m_asking = false;
    if (answer != MsgResult::Yes) co_return;
    m_stopAgreed = true;
    // Not from inside the close that asked: a close within a close does nothing.
    QMetaObject::invokeMethod(
        this, [this, result] { done(result); }, Qt::QueuedConnection);
}

void InstrumentWindow::closeEvent(QCloseEvent* event) {
    if (m_kind == Kind::Modeless && runsItsOperation() && m_dialogs && !m_stopAgreed) {
        event->ignore();
        askToStop(QDialog::Rejected);
        return;
    }
    if (m_kind == Kind::Modal) {
        // Through done(), which holds the window up while its operation unwinds.
        QDialog::closeEvent(event);
        return;
    }
    QWidget::closeEvent(event);
    emit windowClosing();
    // Hidden now; deleted once an operation it runs has ended, never under it.
    hide();
    m_session.deleteWhenIdle(this);
}

void InstrumentWindow::done(int result) {
    if (m_kind == Kind::Modeless) {
        close();
        return;
    }
    if (runsItsOperation()) {
        if (m_dialogs && !m_stopAgreed) {
            askToStop(result);
            return;
        }
        m_session.requestStop(m_session.owner());
        m_closing = result;
        return;
    }
    emit windowClosing();
    QDialog::done(result);
}

void InstrumentWindow::closeOnceIdle(bool busy) {
    if (!busy) {
        m_progressRow->hide();
        stopWaitTicks();
        m_waiting.reset();
        m_stopAgreed = false;
        // A wait's bar ran to and fro; a count keeps where it ended.
        if (m_ownBar && m_ownBar->maximum() == 0) m_ownBar->setRange(0, 100);
    }
    if (busy || !m_closing) return;
    emit windowClosing();
    QDialog::done(*std::exchange(m_closing, std::nullopt));
}
