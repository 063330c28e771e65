/*
 * Builds the modal title screen: a painted logo beside a bordered frame that holds two title
 * labels, each followed by a coloured rule, and a version label, with an OK button below that
 * stays hidden until the caller asks for it. The colours come from one style sheet that picks
 * widgets by object name. The placement and the version text are filled in when the dialog is
 * first shown, not in the constructor.
 */
#include "StartDialog.h"

#include "platform/WindowHelpers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
// One colour for the logo background, the title and version text, the frame border and the rules;
// as a style sheet name it reads "#0061a5".
const QColor Accent(0, 97, 165);
// Turned into pixels with twipsToPixels when the dialog is shown, so the title screen sits that
// far below the centre of the screen.
constexpr int BelowCentreTwips = 500;

QLabel* makeTitle(const QString& name, const QString& caption, int pointSize, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setAccessibleName(caption);
    QFont font(QStringLiteral("Arial Black"), pointSize, QFont::Black);
    label->setFont(font);
    return label;
}

// Only the style sheet gives the rule its colour (no border, accent background); the fixed 2 px
// height makes it a thin bar.
QFrame* makeTitleLine(const QString& name, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    // A rule between the titles: nothing to read out.
    line->setAccessibleName(QStringLiteral("Separator"));
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(2);
    return line;
}

// A 72 by 72 transparent pixmap with a rounded square inset 2 px on each side and corner radii of
// 10, and a white letter centred over the whole pixmap.
QPixmap makeLogo() {
    QPixmap logo(72, 72);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Accent);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 68, 68), 10, 10);
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Arial Black"), 32, QFont::Black);
    painter.setFont(font);
    painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("B"));
    return logo;
}
}  // namespace

// versionLabelText(4, 12) gives "V4.12"; the minor number is not padded, so (4, 5) gives "V4.5".
QString versionLabelText(int major, int minor) {
    return QStringLiteral("V") + QString::number(major) + QLatin1Char('.') +
           QString::number(minor);
}

StartDialog::StartDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StartForm"));
    setWindowTitle(QStringLiteral("4700 Series Setup Utility"));
    setModal(true);

    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("CompLogo"));
    m_logo->setAccessibleName(QStringLiteral("Logo"));
    m_logo->setPixmap(makeLogo());

    auto* shape = new QFrame(this);
    shape->setObjectName(QStringLiteral("Shape2"));
    shape->setAccessibleName(QStringLiteral("Setup Utility, 4700 Series"));

    QLabel* setupTitle =
        makeTitle(QStringLiteral("TitleLab_0"), QStringLiteral("SETUP UTILITY"), 20, shape);
    QFrame* firstLine = makeTitleLine(QStringLiteral("TitleLine_0"), shape);
    QLabel* seriesTitle =
        makeTitle(QStringLiteral("TitleLab_1"), QStringLiteral("4700 SERIES"), 14, shape);
    QFrame* secondLine = makeTitleLine(QStringLiteral("TitleLine_1"), shape);

    // Placeholder text, replaced with the real version each time showEvent handles a show
    // requested by the program.
    m_versionLabel = new QLabel(QStringLiteral("Version x.x [xx/xx/xx]"), shape);
    m_versionLabel->setObjectName(QStringLiteral("VerLab"));

    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_ok->setObjectName(QStringLiteral("OKBut"));
    m_ok->setAccessibleName(QStringLiteral("OK"));
    m_ok->setDefault(true);
    // Hidden until showOKButton, which the caller must call before showing the dialog.
    m_ok->setVisible(false);
    connect(m_ok, &QPushButton::clicked, this, &StartDialog::onOkClicked);

    // The selectors match the object names set above, so renaming any of those widgets silently
    // drops its colour or border.
    setStyleSheet(QStringLiteral("#TitleLab_0, #TitleLab_1, #VerLab { color: %1; }"
                                 "#Shape2 { border: 2px solid %1; }"
                                 "#TitleLine_0, #TitleLine_1 { border: none; background: %1; }")
                      .arg(Accent.name()));

    auto* titles = new QVBoxLayout(shape);
    titles->setContentsMargins(16, 12, 16, 12);
    titles->addWidget(setupTitle);
    titles->addWidget(firstLine);
    titles->addWidget(seriesTitle);
    titles->addWidget(secondLine);
    titles->addWidget(m_versionLabel, 0, Qt::AlignRight);

    auto* body = new QHBoxLayout;
    body->addWidget(m_logo, 0, Qt::AlignTop);
    body->addWidget(shape, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(m_ok, 0, Qt::AlignRight);
}

void StartDialog::showOKButton() { m_ok->setVisible(true); }

void StartDialog::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for example when the window is
    // restored, so the dialog is not re-centred or moved then.
    if (!event->spontaneous()) {
        CentreForm(*this);
        // CentreForm places the dialog first; this step then moves it down from that centred
        // position.
        move(x(), y() + twipsToPixels(BelowCentreTwips));
        m_versionLabel->setText(versionLabelText(CALSETUP_VERSION_MAJOR, CALSETUP_VERSION_MINOR));
    }
    QDialog::showEvent(event);
}

// accept() closes the modal dialog with the Accepted result.
void StartDialog::onOkClicked() { accept(); }
