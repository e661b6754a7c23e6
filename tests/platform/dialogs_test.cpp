/*
 * Drives message boxes and the folder picker through real Qt windows, pressing their buttons from
 * code so that no user is needed. Calls that block in a modal dialog are answered by a polling
 * timer, which must be armed before the call because nothing after it runs until the dialog
 * closes. Boxes without a modal dialog are reached by delivering posted events by hand and
 * scanning the top-level widgets. The message sink is global, so the message tests put the former
 * one back at the end.
 */
#include "platform/folder_picker.h"
#include "platform/message_box.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace
{
// Runs action on the first modal dialog of type T that opens, from the event loop.
template <typename T> void WhenModalOpens(std::function<void(T*)> action)
{
    // Kept on the heap because this function returns before the dialog opens; the callback holds
    // the pointer and disposes of the timer itself.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout,
                     [timer, action]
                     {
                         // The cast gives null for a modal dialog of another type, so polling goes
                         // on, for instance while a plain QDialog waits for a QMessageBox above
                         // it.
                         if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()))
                         {
                             // Stopped before the action, which may run an event loop of its own;
                             // a further time-out there would start the action a second time.
                             timer->stop();
                             timer->deleteLater();
                             action(dialog);
                         }
                     });
    timer->start();
}

std::vector<QMessageBox*> OpenBoxes()
{
    std::vector<QMessageBox*> boxes;
    // Qt also lists hidden top-level widgets, so a closed box that still awaits deletion is sorted
    // out by the visibility test.
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible())
            boxes.push_back(pBox);
    return boxes;
}

// The caller goes on at once; the box comes from the event loop, once for a repeated text.
TEST(MessageBoxTest, BoxesComeFromTheEventLoopAndARepeatedTextGetsOne)
{
    const MessageSink previous = InstallMessageBoxSink();
    ShowMessage("Write config file failed!");
    EXPECT_TRUE(OpenBoxes().empty());
    QCoreApplication::sendPostedEvents();
    ShowMessage("Write config file failed!");
    ShowMessage("Write config file failed!");
    QCoreApplication::sendPostedEvents();
    std::vector<QMessageBox*> boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->windowTitle().toStdString(), "Brevio");
    EXPECT_EQ(boxes[0]->text().toStdString(), "Write config file failed!");
    EXPECT_EQ(boxes[0]->windowModality(), Qt::NonModal);
    // Above the always-on-top clock, not behind it.
    EXPECT_TRUE(boxes[0]->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    ShowMessage("Store remind failed!Is your hard disk full?");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(OpenBoxes().size(), 2u);

    // Once its box is closed, the same text is shown again.
    boxes[0]->button(QMessageBox::Ok)->click();
    // Deferred deletions are asked for by type, since a plain sendPostedEvents call outside an
    // event loop leaves them queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ShowMessage("Write config file failed!");
    QCoreApplication::sendPostedEvents();
    // Two again: the disk message was never closed, and the repeated text has a new box beside it.
    EXPECT_EQ(OpenBoxes().size(), 2u);
    for (QMessageBox* pBox : OpenBoxes())
        pBox->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(OpenBoxes().empty());
    SetMessageSink(previous);
}

// A dialog's own message would take no input beside the dialog: it waits on top of it.
TEST(MessageBoxTest, OverAModalDialogTheBoxIsModalOnTopOfIt)
{
    const MessageSink previous = InstallMessageBoxSink();
    QDialog dialog;
    QWidget* pParent = nullptr;
    bool bModal = false;
    // A zero timer fires once exec() runs its loop, so the message is raised while the dialog is
    // already the active modal one.
    QTimer::singleShot(0, [&] { ShowMessage("Please enter an integer."); });
    WhenModalOpens<QMessageBox>(
        [&](QMessageBox* box)
        {
            // Noted in locals here and checked after exec(), when the box may no longer exist.
            pParent = box->parentWidget();
            bModal = box->isModal() && box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            box->button(QMessageBox::Ok)->click();
            // Ends exec() below; without it the test would wait for ever.
            dialog.accept();
        });
    dialog.exec();
    SetMessageSink(previous);
    EXPECT_EQ(pParent, &dialog);
    EXPECT_TRUE(bModal);
}

// A start that fails ends before its event loop: what it had to say is shown first.
TEST(MessageBoxTest, WaitingBoxesAreShownBeforeAFailedStartEnds)
{
    const MessageSink previous = InstallMessageBoxSink();
    ShowMessage("Skin diretory is not a directory!");
    std::vector<std::string> shown;
    WhenModalOpens<QMessageBox>(
        [&](QMessageBox* box)
        {
            shown.push_back(box->text().toStdString());
            box->button(QMessageBox::Ok)->click();
        });
    ShowWaitingMessageBoxes();
    SetMessageSink(previous);
    EXPECT_EQ(shown, std::vector<std::string>{"Skin diretory is not a directory!"});
    // Nothing is left for the event loop to show again.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(OpenBoxes().empty());
}

class FolderPickerTest : public testing::Test
{
protected:
    // Members are built before the constructor's body, so the temporary folder exists by now.
    FolderPickerTest() { ::mkdir((m_dir.path() + "chosen").c_str(), 0755); }
    TempDir m_dir;
};

TEST_F(FolderPickerTest, AChosenFolderComesBackWithATrailingSlash)
{
    // Both start at the failing value, so the checks below also fail if the action never ran.
    bool newFolderFound = false;
    bool newFolderVisible = true;
    WhenModalOpens<QFileDialog>(
        [&](QFileDialog* dialog)
        {
            const auto* button = dialog->findChild<QWidget*>(QStringLiteral("newFolderButton"));
            newFolderFound = button != nullptr;
            newFolderVisible = button && button->isVisible();
            dialog->setDirectory(QString::fromStdString(m_dir.path() + "chosen"));
            // QFileDialog declares accept() protected; through the public base the virtual call
            // still reaches the file dialog's own version.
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
    // The path is both input and output, so a cancelled choice must leave the starting folder in
    // it.
    EXPECT_EQ(path, m_dir.path());
}
} // namespace
