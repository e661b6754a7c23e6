/*
 * Turns a plain text edit into a passive display; the constructor does the setup, and the focus
 * handler covers focus set from code, which the focus policy does not stop.
 */
#include "toolkit/read_only_edit.h"

#include <QFocusEvent>
#include <QPalette>

CReadOnlyEdit::CReadOnlyEdit(QWidget* pParent) : QPlainTextEdit(pParent)
{
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // A bar that is always there keeps the wrap width constant as the text grows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    viewport()->setCursor(Qt::ArrowCursor);
    setCursor(Qt::ArrowCursor);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

void CReadOnlyEdit::focusInEvent(QFocusEvent* pEvent)
{
    // The focus is refused: no caret ever shows.
    pEvent->ignore();
}
