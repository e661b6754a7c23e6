/*
 * Two modal-style dialogs around a timed shutdown: one asks for a delay in minutes, the other
 * counts down and can be cancelled. Neither shuts anything down; the outcome is the dialog result,
 * plus the stored minutes for the first. In the countdown, showing the dialog starts the timer,
 * each tick lowers the count and rewrites the label, and closing by either route passes through
 * done, which stops the timer.
 */
#include "alarm/shutdown_dialogs.h"

#include "core/message_service.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

CShutdownLater::CShutdownLater(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Shutdown "));

    m_pEdit = new QLineEdit(this);
    // A number edit: digits only, as the field always was. Pasted or emptied text is still
    // checked on OK.
    m_pEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pEdit));
    m_pEdit->setMaximumWidth(60);

    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("Shutdown computer"), this));
    line->addWidget(m_pEdit);
    line->addWidget(new QLabel(QStringLiteral("minute(s) later."), this));

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CShutdownLater::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CShutdownLater::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(line);
    layout->addWidget(buttons);

    SetMinutes(0);
}

// Sets the stored value and the field together without a range check; accept checks the field's
// text later.
void CShutdownLater::SetMinutes(int minutes)
{
    m_nMinutes = minutes;
    m_pEdit->setText(QString::number(minutes));
}

void CShutdownLater::accept()
{
    bool ok = false;
    // Empty text and numbers too big for an int both fail here, so 99999999999 gets the integer
    // message while 501 gets the range message.
    const int minutes = m_pEdit->text().trimmed().toInt(&ok);
    if (!ok)
    {
        ShowMessage("Please enter an integer.");
    }
    else if (minutes < kMinMinutes || minutes > kMaxMinutes)
    {
        ShowMessage(QStringLiteral("Please enter an integer between %1 and %2.")
                        .arg(kMinMinutes)
                        .arg(kMaxMinutes)
                        .toStdString());
        ok = false;
    }
    if (!ok)
    {
        m_pEdit->setFocus();
        m_pEdit->selectAll();
        return;
    }
    // Stored only after both checks, so Cancel or a refused entry leaves the earlier minutes in
    // place.
    m_nMinutes = minutes;
    QDialog::accept();
}

CShutdownDlg::CShutdownDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Brevio"));
    m_pText = new QLabel(this);
    SetText();

    auto* buttons = new QDialogButtonBox(this);
    // As the default button, Cancel also answers Enter, so a stray key press calls the shutdown
    // off.
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &CShutdownDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pText);
    layout->addWidget(buttons);

    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CShutdownDlg::OnTimer);
}

void CShutdownDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A repeated show event must not restart a running timer, which would lengthen the current
    // second.
    if (!m_timer.isActive())
    {
        m_timer.start();
    }
}

void CShutdownDlg::done(int result)
{
    m_timer.stop();
    QDialog::done(result);
}

void CShutdownDlg::OnTimer()
{
    // Zero is displayed for one full interval before accepting: from 30, the 30th tick shows 0 and
    // the 31st closes the dialog.
    if (m_nSecondsLeft == 0)
    {
        accept();
        return;
    }
    --m_nSecondsLeft;
    SetText();
}

QString CShutdownDlg::GetText() const
{
    return m_pText->text();
}

void CShutdownDlg::SetText()
{
    m_pText->setText(
        QString::asprintf("The computer will be shut down in %d seconds.", m_nSecondsLeft));
}
