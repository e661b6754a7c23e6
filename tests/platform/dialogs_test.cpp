#include "platform/folder_picker.h"
#include "platform/message_box.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// Runs action on the first modal dialog of type T that opens, from the event loop.
template <typename T> void WhenModalOpens(std::function<void(T*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout,
                     [timer, action]
                     {
                         if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()))
                         {
                             timer->stop();
                             timer->deleteLater();
                             action(dialog);
                         }
                     });
    timer->start();
}

TEST(MessageBoxTest, ShowsTheTextInABoxTitledBrevio)
{
    const MessageSink previous = InstallMessageBoxSink();
    QString title;
    QString text;
    WhenModalOpens<QMessageBox>(
        [&](QMessageBox* box)
        {
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
    ShowMessage("Write config file failed!");
    SetMessageSink(previous);
    EXPECT_EQ(title.toStdString(), "Brevio");
    EXPECT_EQ(text.toStdString(), "Write config file failed!");
}

class FolderPickerTest : public testing::Test
{
protected:
    FolderPickerTest() { ::mkdir((m_dir.path() + "chosen").c_str(), 0755); }
    TempDir m_dir;
};

TEST_F(FolderPickerTest, AChosenFolderComesBackWithATrailingSlash)
{
    bool newFolderFound = false;
    bool newFolderVisible = true;
    WhenModalOpens<QFileDialog>(
        [&](QFileDialog* dialog)
        {
            const auto* button = dialog->findChild<QWidget*>(QStringLiteral("newFolderButton"));
            newFolderFound = button != nullptr;
            newFolderVisible = button && button->isVisible();
            dialog->setDirectory(QString::fromStdString(m_dir.path() + "chosen"));
            static_cast<QDialog*>(dialog)->accept();
        });
    std::string path = m_dir.path();
    ASSERT_TRUE(BrowseForFolder(nullptr, path));
    EXPECT_EQ(path, m_dir.path() + "chosen/");
    EXPECT_TRUE(newFolderFound);
    EXPECT_FALSE(newFolderVisible);
}

TEST_F(FolderPickerTest, CancellingLeavesThePathAlone)
{
    WhenModalOpens<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    std::string path = m_dir.path();
    EXPECT_FALSE(BrowseForFolder(nullptr, path));
    EXPECT_EQ(path, m_dir.path());
}
} // namespace
