#include "platform/folder_picker.h"

#include "core/utilities.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

bool BrowseForFolder(QWidget* owner, std::string& path)
{
    // Qt's own dialog, so that it looks and behaves the same on every desktop and the
    // new-folder button can go.
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QString start = QString::fromStdString(path);
    if (!start.isEmpty() && QFileInfo(start).isDir())
        dialog.setDirectory(start);
    if (QWidget* button = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton")))
        button->hide();

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return false;
    path = WithTrailingSlash(chosen.front().toStdString());
    return true;
}
