#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

void ShowMessageBox(const std::string& text)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    {
        std::fprintf(stderr, "brevio: %s\n", text.c_str());
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Brevio"), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

MessageSink InstallMessageBoxSink()
{
    return SetMessageSink(ShowMessageBox);
}
