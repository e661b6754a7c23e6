#pragma once

#include "toolkit/scroll_wnd.h"
#include "toolkit/shared_bitmap.h"

#include <optional>
#include <string>

// Shows a picture at its natural size and lets the user pick a point of it; every pick sends
// the pick notification (kMsgPickedPoint) to the dialog that holds the scroll window.
class CPictureWnd : public IScrollView
{
public:
    explicit CPictureWnd(QWidget* pParent = nullptr);

    // The window takes the picture's size at pt; without a picture, rect (or 0, 0, 100, 100).
    // A file that does not load, or a picture without a bitmap, fails.
    bool CreateFromFile(const std::string& strFile, QWidget* pParent, QPoint pt);
    bool CreateWithPicture(const CSharedBitmap& picture, QWidget* pParent, QPoint pt);
    bool CreateEmpty(QWidget* pParent, const std::optional<QRect>& rect = std::nullopt);

    // Both resize the view to the picture (0 x 0 without one) and clear the picked point.
    bool LoadPicture(const std::string& strFile);
    bool SetPicture(const CSharedBitmap& picture);
    const CSharedBitmap& GetPicture() const { return m_bmpPicture; }

    // The colour (0x00BBGGRR) of the picked pixel; nothing without a pick or a picture.
    std::optional<ColorRef> GetPickedColor() const;
    std::optional<QPoint> GetPickedPoint() const;
    // The window the pick notification goes to: the parent of the parent.
    QWidget* GetNotifyTarget() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;

private:
    void Setup(QWidget* pParent);
    void Pick(QPoint pt);
    bool ShowPicture();

    int m_nPickedX = -1;
    int m_nPickedY = 0;
    CSharedBitmap m_bmpPicture;
};
