#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// Runs the event loop until the condition holds or the time is up; the QTRY macros report
// to Qt Test, not to GoogleTest, so they cannot fail a test here. The time only keeps a test
// that fails from hanging: a busy machine may take seconds for what takes milliseconds.
template <typename Condition> bool WaitFor(Condition condition, int nMilliseconds = 20000)
{
    QDeadlineTimer deadline(nMilliseconds);
    while (!condition())
    {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(5);
    }
    return true;
}
