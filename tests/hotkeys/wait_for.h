#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// Runs the event loop until the condition holds or the time is up; the QTRY macros report
// to Qt Test, not to GoogleTest, so they cannot fail a test here.
template <typename Condition> bool WaitFor(Condition condition, int nMilliseconds = 5000)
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
