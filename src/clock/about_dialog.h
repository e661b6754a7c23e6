#pragma once

#include <QDialog>

// "About Brevio": what the program is and which version runs.
class CAboutDialog : public QDialog
{
public:
    explicit CAboutDialog(QWidget* parent = nullptr);
};
