/*
 * Builds the About box: the clock's tray picture beside a short rich text with the version, and an
 * OK button that closes it.
 */
#include "clock/about_dialog.h"

#include "clock/main_window.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#ifndef BREVIO_VERSION
// Stands in when the build defines no version, so the text still has something to show.
#define BREVIO_VERSION "0"
#endif

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Brevio"));
    auto* pIcon = new QLabel(this);
    // The same drawing as the tray icon, so the two cannot drift apart.
    pIcon->setPixmap(CMainWindow::MakeTrayIcon(CMainWindow::kIconShown).pixmap(48, 48));
    auto* pText = new QLabel(this);
    pText->setObjectName(QStringLiteral("aboutText"));
    pText->setText(QStringLiteral("<b>Brevio</b> %1<br><br>A desktop clock that reminds you."
                                  "<br>Right-click the clock or its tray icon for everything "
                                  "it can do.")
                       .arg(QStringLiteral(BREVIO_VERSION)));
    pText->setTextFormat(Qt::RichText);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* pRow = new QHBoxLayout;
    pRow->addWidget(pIcon, 0, Qt::AlignTop);
    pRow->addWidget(pText, 1);
    auto* pLayout = new QVBoxLayout(this);
    // Adding the row hands its ownership to pLayout, which the dialog owns.
    pLayout->addLayout(pRow);
    pLayout->addWidget(pButtons);
}
