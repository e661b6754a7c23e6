#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
struct CBoxQueue
{
    std::vector<QString> waiting;
    std::vector<QString> open;
    bool bPosted = false;
};

CBoxQueue& Queue()
{
    static CBoxQueue queue;
    return queue;
}

bool Contains(const std::vector<QString>& texts, const QString& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void Forget(std::vector<QString>& texts, const QString& text)
{
    const auto it = std::find(texts.begin(), texts.end(), text);
    if (it != texts.end())
        texts.erase(it);
}

bool HasWidgetApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

QMessageBox* MakeBox(const QString& text, QWidget* pParent)
{
    // The clock stays on top of everything: a box of a lower layer would open behind it, with
    // its OK button covered.
    return new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Brevio"), text, QMessageBox::Ok, pParent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
}

void RunModalBox(const QString& text, QWidget* pParent)
{
    Queue().open.push_back(text);
    {
        QPointer<QMessageBox> box = MakeBox(text, pParent);
        box->exec();
        delete box;
    }
    Forget(Queue().open, text);
}

void ShowNextWaiting()
{
    CBoxQueue& queue = Queue();
    queue.bPosted = false;
    while (!queue.waiting.empty())
    {
        const QString text = queue.waiting.front();
        queue.waiting.erase(queue.waiting.begin());
        // Over a modal dialog a box of its own would take no input: it goes on top of that
        // dialog and waits, as the dialog's own messages always have.
        if (QWidget* pModal = QApplication::activeModalWidget())
        {
            RunModalBox(text, pModal);
            continue;
        }
        QMessageBox* pBox = MakeBox(text, nullptr);
        pBox->setAttribute(Qt::WA_DeleteOnClose);
        pBox->setWindowModality(Qt::NonModal);
        // QMessageBox takes its window flags anew with the modality.
        pBox->setWindowFlag(Qt::WindowStaysOnTopHint);
        queue.open.push_back(text);
        QObject::connect(pBox, &QObject::destroyed, [text] { Forget(Queue().open, text); });
        pBox->show();
        pBox->raise();
    }
}
} // namespace

void ShowMessageBox(const std::string& text)
{
    if (!HasWidgetApplication())
    {
        std::fprintf(stderr, "brevio: %s\n", text.c_str());
        return;
    }
    RunModalBox(QString::fromStdString(text), QApplication::activeWindow());
}

void QueueMessageBox(const std::string& text)
{
    if (!HasWidgetApplication())
    {
        std::fprintf(stderr, "brevio: %s\n", text.c_str());
        return;
    }
    CBoxQueue& queue = Queue();
    const QString qtext = QString::fromStdString(text);
    // A fault that repeats every second gets one box, not a stack of them.
    if (Contains(queue.waiting, qtext) || Contains(queue.open, qtext))
        return;
    queue.waiting.push_back(qtext);
    if (queue.bPosted)
        return;
    queue.bPosted = true;
    QMetaObject::invokeMethod(
        qApp, [] { ShowNextWaiting(); }, Qt::QueuedConnection);
}

void ShowWaitingMessageBoxes()
{
    CBoxQueue& queue = Queue();
    while (!queue.waiting.empty())
    {
        const QString text = queue.waiting.front();
        queue.waiting.erase(queue.waiting.begin());
        if (HasWidgetApplication())
            RunModalBox(text, QApplication::activeModalWidget());
        else
            std::fprintf(stderr, "brevio: %s\n", text.toLocal8Bit().constData());
    }
}

MessageSink InstallMessageBoxSink()
{
    return SetMessageSink(QueueMessageBox);
}
