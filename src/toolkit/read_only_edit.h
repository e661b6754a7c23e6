#pragma once

#include <QPlainTextEdit>

// A multi-line text box for showing text only: it never takes the focus (so it shows no
// caret), keeps the arrow cursor and paints on white.
class CReadOnlyEdit : public QPlainTextEdit
{
public:
    explicit CReadOnlyEdit(QWidget* pParent = nullptr);

protected:
    void focusInEvent(QFocusEvent* pEvent) override;
};
