// The clock face's second digits drawn from pictures kept in the X server, on a private X
// server (tests/support/xsession.sh): what the window shows must always be what a repaint
// gives, also when the window is exposed after seconds drawn that way.
#include "core/calendar.h"
#include "support/temp_dir.h"
#include "toolkit/clock_face.h"
#include "toolkit/server_pictures.h"
#include "wnd_test_util.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using namespace wndtest;

namespace
{

xcb_connection_t* Connection()
{
    auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return pX11 != nullptr ? pX11->connection() : nullptr;
}

// What the X server shows of a window's rectangle, as RGB32. Asked on the program's own
// connection, so it comes after everything the program sent.
QImage WindowPixels(QWidget* pWidget, const QRect& rc)
{
    xcb_connection_t* c = Connection();
    const auto nWindow = static_cast<xcb_window_t>(pWidget->winId());
    xcb_get_image_reply_t* pReply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, nWindow, static_cast<std::int16_t>(rc.x()),
                      static_cast<std::int16_t>(rc.y()), static_cast<std::uint16_t>(rc.width()),
                      static_cast<std::uint16_t>(rc.height()), ~0u),
        nullptr);
    QImage image;
    if (pReply != nullptr &&
        static_cast<std::size_t>(xcb_get_image_data_length(pReply)) >=
            static_cast<std::size_t>(rc.width()) * static_cast<std::size_t>(rc.height()) * 4)
    {
        image = QImage(rc.width(), rc.height(), QImage::Format_RGB32);
        const std::uint8_t* pData = xcb_get_image_data(pReply);
        for (int y = 0; y < rc.height(); ++y)
            std::memcpy(image.scanLine(y), pData + static_cast<std::ptrdiff_t>(y) * rc.width() * 4,
                        static_cast<std::size_t>(rc.width()) * 4);
        for (int y = 0; y < rc.height(); ++y)
        {
            auto* pRow = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < rc.width(); ++x)
                pRow[x] |= 0xFF000000u;
        }
    }
    std::free(pReply);
    return image;
}

// Equal pictures, or where they first differ; both are kept as artifacts then.
::testing::AssertionResult SamePixels(const QImage& shown, const QImage& expected)
{
    if (shown == expected)
        return ::testing::AssertionSuccess();
    const QByteArray dir = qEnvironmentVariableIsSet("BREVIO_ARTIFACTS")
                               ? qgetenv("BREVIO_ARTIFACTS")
                               : QByteArray("artifacts");
    shown.save(QString::fromLocal8Bit(dir + "/x11_clock_face_shown.png"));
    expected.save(QString::fromLocal8Bit(dir + "/x11_clock_face_expected.png"));
    if (shown.size() != expected.size())
        return ::testing::AssertionFailure()
               << "shown " << shown.width() << "x" << shown.height() << ", expected "
               << expected.width() << "x" << expected.height();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != expected.pixel(x, y))
                return ::testing::AssertionFailure()
                       << "first difference at " << x << "," << y << ": shown " << std::hex
                       << shown.pixel(x, y) << ", expected " << expected.pixel(x, y);
    return ::testing::AssertionFailure() << "formats differ";
}

QImage Opaque(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// Stripes of two colours, so that a picture placed a pixel off or taken from the wrong place
// shows.
QImage Striped(int w, int h, QRgb a, QRgb b)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, (x + 2 * y) % 5 < 2 ? a : b);
    return image;
}

class ServerPicturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Connection(), nullptr) << "needs the xcb platform";
        m_window.setGeometry(50, 50, 120, 80);
        m_window.setAutoFillBackground(true);
        m_window.setPalette(QPalette(Qt::black));
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        QTest::qWait(50);
    }
    QWidget m_window;
};

TEST_F(ServerPicturesTest, CopiesKeptPicturesClippedToTheArea)
{
    CServerPictures pictures;
    ASSERT_TRUE(pictures.Attach(m_window.windowHandle()));
    const QImage source = Striped(40, 30, 0xFF20C040, 0xFFE0E000);
    // A part of a bigger picture, and a second one under another key.
    EXPECT_TRUE(pictures.Store(1, source, QRect(5, 4, 20, 16)));
    EXPECT_TRUE(pictures.Store(2, Striped(8, 8, 0xFFFF0000, 0xFF0000FF), QRect(0, 0, 8, 8)));
    EXPECT_FALSE(pictures.Has(1)) << "drawable only once the server took it";
    ASSERT_TRUE(pictures.Commit());
    EXPECT_TRUE(pictures.Has(1));
    EXPECT_EQ(pictures.GetCount(), 2);

    const QImage before = WindowPixels(&m_window, m_window.rect());
    // Only the left half of the placed picture lies in the area.
    const QRegion area(QRect(10, 10, 10, 30));
    ASSERT_TRUE(pictures.Draw(1, QPoint(10, 10), area));
    EXPECT_FALSE(pictures.Draw(7, QPoint(0, 0), area)) << "no picture of that key";
    pictures.Flush();
    const QImage after = WindowPixels(&m_window, m_window.rect());
    ASSERT_FALSE(after.isNull());
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
        {
            const bool bInside =
                area.contains(QPoint(x, y)) && QRect(10, 10, 20, 16).contains(x, y);
            const QRgb expected =
                bInside ? source.pixel(x - 10 + 5, y - 10 + 4) : before.pixel(x, y);
            ASSERT_EQ(after.pixel(x, y), expected) << x << "," << y;
        }

    // Pictures it cannot keep are refused, and a cleared set keeps nothing.
    EXPECT_FALSE(pictures.Store(3, source, QRect(30, 20, 20, 20)));
    EXPECT_FALSE(
        pictures.Store(3, source.convertToFormat(QImage::Format_ARGB32), QRect(0, 0, 4, 4)));
    pictures.Clear();
    EXPECT_EQ(pictures.GetCount(), 0);
    EXPECT_FALSE(pictures.Draw(1, QPoint(10, 10), area));
    EXPECT_FALSE(pictures.Attach(nullptr));
    EXPECT_FALSE(pictures.Store(1, source, QRect(0, 0, 4, 4))) << "no window";
}

// Counts the exposes Qt hands to a window.
class CExposeCounter : public QObject
{
public:
    int m_nCount = 0;

protected:
    bool eventFilter(QObject* /*pWatched*/, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Expose)
            ++m_nCount;
        return false;
    }
};

// A skinned window with the clock face in it, as the clock window has it.
class ClockFaceOnXTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Connection(), nullptr) << "needs the xcb platform";
        ASSERT_TRUE(m_parent.CreateWithPicture(60, 60, MakePicture(260, 90, kBlue), nullptr, 0,
                                               kStylePopup, 0));
        ASSERT_TRUE(m_face.CreateFromFile(0, 0, std::string(), &m_parent, 1, kStyleChild, 0));
        const bool bTranslucentSymbols = GetParam();
        for (int i = 0; i < CModernClock::kSymbolCount; ++i)
        {
            // Digits of one size, shorter than the colon so that white shows above and below
            // them, except a taller 7, whose outline differs.
            const int nHeight = i == CModernClock::kColon ? 30 : i == 7 ? 26 : 22;
            QImage symbol = Striped(i == CModernClock::kColon ? 6 : 14, nHeight,
                                    qRgb(20 * i, 250 - 20 * i, 90), qRgb(240, 10 * i, 30));
            if (bTranslucentSymbols)
            {
                symbol = symbol.convertToFormat(QImage::Format_ARGB32);
                for (int y = 0; y < symbol.height(); y += 3)
                    symbol.setPixel(1, y, qRgba(0, 0, 0, 0));
                symbol.setPixel(2, 2, qRgba(255, 0, 0, 128));
            }
            CSharedBitmap picture;
            ASSERT_TRUE(picture.CreateFromImage(symbol));
            m_face.SetSymbolPicture(i, picture);
        }
        m_face.MoveTo(20, 25, false);
        m_parent.ShowWindowTree(kShowNA);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_parent.windowHandle()));
        QTest::qWait(50);
    }

    void Tick(long long nSeconds)
    {
        m_now.Set(nSeconds);
        m_face.SendMessage(kMsgTimer, CModernClock::kClockTimerID);
    }
    // The face's rectangle of the window: where the window's outline lies around it the
    // server shows nothing of the window.
    QImage Shown() { return WindowPixels(&m_parent, m_face.geometry()); }
    QImage Expected() { return Opaque(m_parent.grab(m_face.geometry()).toImage()); }
    // Qt shows the window again from its backing store when it handles an expose: the window
    // is read once it has, however long that takes (its old pixels stay until then).
    bool ShownAfterExposeIs(const QImage& expected)
    {
        CExposeCounter exposes;
        m_parent.windowHandle()->installEventFilter(&exposes);
        xcb_connection_t* c = Connection();
        xcb_clear_area(c, 1, static_cast<xcb_window_t>(m_parent.winId()), 0, 0, 0, 0);
        xcb_flush(c);
        const bool bExposed = QTest::qWaitFor([&] { return exposes.m_nCount > 0; }, 20000);
        m_parent.windowHandle()->removeEventFilter(&exposes);
        return bExposed && Shown() == expected;
    }

    ScopedNow m_now{CLocalTime(5, 9, 2026, 3, 5, 7).GetSeconds()};
    CModernWnd m_parent;
    CClockFace m_face;
};

TEST_P(ClockFaceOnXTest, SecondsDrawnInTheServerAreWhatARepaintGives)
{
    m_face.StartClock();
    QCoreApplication::processEvents();
    const long long nStart = CLocalTime(5, 9, 2026, 3, 5, 8).GetSeconds();
    // Something of the window over the last digit for a few seconds.
    QWidget cover(&m_parent);
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(Qt::red));
    // Across a minute, so that the head changes once in between.
    for (long long t = nStart; t < nStart + 70; ++t)
    {
        const int nSecond = CLocalTime(t).GetSecond();
        SCOPED_TRACE(nSecond);
        // Each change comes after a second drawn in the server, so that what the face knew of
        // its place is out of date.
        const bool bCovered = t >= nStart + 33 && t < nStart + 36;
        if (t == nStart + 33)
        {
            const QRect rcFace = m_face.geometry();
            cover.setGeometry(rcFace.right() - 6, rcFace.top() + 8, 5, 5);
            cover.show();
        }
        if (t == nStart + 36)
            cover.hide();
        // The face moves within its window: the digits must follow.
        if (t == nStart + 44)
            m_face.MoveTo(27, 31, false);
        QCoreApplication::processEvents();
        Tick(t);
        // The first seconds keep the digits in the server; a new minute, a 7 coming or going
        // (another outline), and a covered digit need the whole refresh.
        if (t > nStart + 1)
        {
            const bool bOutlineChanges = nSecond % 10 == 7 || (nSecond + 59) % 60 % 10 == 7;
            EXPECT_EQ(m_face.WasLastRepaintFromServer(),
                      nSecond != 0 && !bOutlineChanges && !bCovered);
        }
        const QImage expected = Expected();
        ASSERT_TRUE(SamePixels(Shown(), expected));
        if (t % 17 == 0 && m_face.WasLastRepaintFromServer())
        {
            // The backing store was left behind: an expose must not show the last second.
            ASSERT_TRUE(ShownAfterExposeIs(expected));
        }
    }
    EXPECT_EQ(m_face.GetServerPictureCount(), 10);

    // A second drawn in the server, then a repaint of the whole window.
    Tick(nStart + 70);
    Tick(nStart + 71);
    ASSERT_TRUE(m_face.WasLastRepaintFromServer());
    m_parent.repaint();
    EXPECT_TRUE(SamePixels(Shown(), Expected()));

    // New symbols drop the kept ones; the next second is drawn in full.
    CSharedBitmap picture;
    ASSERT_TRUE(picture.CreateFromImage(Striped(14, 20, qRgb(1, 2, 3), qRgb(200, 100, 0))));
    m_face.SetSymbolPicture(3, picture);
    Tick(nStart + 72);
    EXPECT_FALSE(m_face.WasLastRepaintFromServer());
    EXPECT_TRUE(SamePixels(Shown(), Expected()));
}

INSTANTIATE_TEST_SUITE_P(Symbols, ClockFaceOnXTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param)
                         { return param.param ? "Translucent" : "Opaque"; });

} // namespace
