#include "InstrumentWindow.h"

#include "OperationButtons.h"
#include "drivers/InstrumentSession.h"
#include "windows/Controls.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include <utility>

InstrumentWindow::InstrumentWindow(InstrumentSession& session, QWidget* parent, Kind kind)
    : QDialog(parent, kind == Kind::Modeless ? Qt::Window : Qt::Dialog),
      m_session(session),
      m_kind(kind),
      m_operationButtons(new OperationButtons(session, this)),
      m_statusLine(new QLabel(this)) {
    setModal(kind == Kind::Modal);
    m_statusLine->setObjectName(QStringLiteral("StatusLine"));
    m_statusLine->setAccessibleName(QStringLiteral("Status"));
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setFrameShape(QFrame::StyledPanel);
    m_statusLine->setFrameShadow(QFrame::Sunken);
    m_statusLine->hide();
    connect(&session, &InstrumentSession::busyChanged, this, &InstrumentWindow::closeOnceIdle);
}

void InstrumentWindow::placeStatusLine() {
    // Under everything the window laid out; hidden, it takes no room until it is written to.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        box->addWidget(m_statusLine);
    } else if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addWidget(m_statusLine, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

void InstrumentWindow::showStatus(const QString& text) {
    m_statusLine->setText(text);
    m_statusLine->setVisible(!text.isEmpty());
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
    if (!m_shown) placeStatusLine();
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

void InstrumentWindow::closeEvent(QCloseEvent* event) {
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
    if (m_session.busy() && m_session.owner() == this) {
        m_session.requestStop(this);
        m_closing = result;
        return;
    }
    emit windowClosing();
    QDialog::done(result);
}

void InstrumentWindow::closeOnceIdle(bool busy) {
    if (busy || !m_closing) return;
    emit windowClosing();
    QDialog::done(*std::exchange(m_closing, std::nullopt));
}
