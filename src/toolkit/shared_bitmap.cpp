/*
 * Decodes or builds a picture, normalises it to RGB32 and lets several objects hold it through a
 * reference count kept in a global table. Each way of filling an object first releases the old
 * hold, then checks the size, makes the pixels under a unique_ptr and passes them to Attach, which
 * takes the count. Only after Attach succeeds does the unique_ptr let go, so a failure frees the
 * new pixels and leaves the object empty. ReleaseHandle is the counterpart: when the count reaches
 * zero it calls the hook and deletes whatever owns the pixels.
 */
#include "toolkit/shared_bitmap.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The handle of a decoded picture points at the image member, so this struct must stay at one heap
// address and be deleted as a whole, never through the handle.
struct CSharedBitmap::CDecodedPicture
{
    QImage image;
    std::string strFormat;
};

namespace
{

// A local static exists from its first use on, whatever the order in which other static objects
// are built.
CSharedBitmap::DestroyHook& DestroyHookSlot()
{
    static CSharedBitmap::DestroyHook hook;
    return hook;
}

// Both sides are checked before the product is formed in 64 bits. 8192 x 8192 needs exactly
// 268435456 bytes and passes; 16384 x 16384 has permitted sides but needs four times that and is
// refused.
bool IsAcceptableSize(qint64 nWidth, qint64 nHeight)
{
    return nWidth > 0 && nHeight > 0 && nWidth <= CSharedBitmap::kMaxPictureSide &&
           nHeight <= CSharedBitmap::kMaxPictureSide &&
           nWidth * nHeight * 4 <= CSharedBitmap::kMaxPictureBytes;
}

QImage ToRgb32(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32)
        return image;
    // Pictures are opaque: a picture with alpha keeps its colours, its alpha is dropped
    // (skins cut their outline with a transparent colour instead).
    if (image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Reads the whole file; false for a missing, empty, unreadable or oversized file.
bool ReadWholeFile(const std::string& strPath, std::vector<unsigned char>& buffer)
{
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // Size and type are taken from the open descriptor, so they describe the very file that is
    // read below.
    bool bOk = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
               st.st_size <= CSharedBitmap::kMaxPictureBytes;
    if (bOk)
    {
        const auto nSize = static_cast<std::size_t>(st.st_size);
        buffer.resize(nSize);
        std::size_t nDone = 0;
        while (nDone < nSize)
        {
            const ssize_t n = ::read(fd, buffer.data() + nDone, nSize - nDone);
            if (n < 0 && errno == EINTR)
                continue;
            // An early end of file stops the loop too; nDone then falls short of nSize and the
            // read counts as failed.
            if (n <= 0)
                break;
            nDone += static_cast<std::size_t>(n);
        }
        bOk = nDone == nSize;
    }
    ::close(fd);
    if (!bOk)
        buffer.clear();
    return bOk;
}

} // namespace

CSharedBitmap::CSharedBitmap() = default;

CSharedBitmap::CSharedBitmap(const CSharedBitmap& other)
{
    *this = other;
}

CSharedBitmap& CSharedBitmap::operator=(const CSharedBitmap& other)
{
    if (this == &other)
        return *this;
    // When both objects hold the same picture, other still has its count, so this release cannot
    // free it before Attach adds the new one.
    ReleaseHandle();
    m_strFilePath = other.m_strFilePath;
    if (other.m_hBitmap != nullptr)
        Attach(other.m_hBitmap, other.m_pDecoded);
    return *this;
}

CSharedBitmap::~CSharedBitmap()
{
    ReleaseHandle();
}

void CSharedBitmap::SetDestroyHook(DestroyHook hook)
{
    DestroyHookSlot() = std::move(hook);
}

// Adds one hold without dropping an earlier one, so callers run ReleaseHandle first. On false
// nothing was counted and the caller still owns the pixels.
bool CSharedBitmap::Attach(BitmapHandle hBitmap, CDecodedPicture* pDecoded)
{
    if (hBitmap == nullptr || hBitmap->isNull())
        return false;
    GetBitmapRefTable().AddRef(hBitmap);
    m_hBitmap = hBitmap;
    m_pDecoded = pDecoded;
    m_nWidth = hBitmap->width();
    m_nHeight = hBitmap->height();
    return true;
}

bool CSharedBitmap::IsSoleHolder() const
{
    return m_hBitmap != nullptr && GetBitmapRefTable().GetCount(m_hBitmap) == 1;
}

void CSharedBitmap::ReleaseHandle()
{
    if (m_hBitmap != nullptr && GetBitmapRefTable().Release(m_hBitmap) == 0)
    {
        // The hook runs before the delete, so it is given a picture that still exists.
        if (const auto& hook = DestroyHookSlot())
            hook(m_hBitmap);
        // A decoded picture owns its bitmap; freeing it frees both.
        if (m_pDecoded != nullptr)
            delete m_pDecoded;
        else
            delete m_hBitmap;
    }
    m_hBitmap = nullptr;
    m_pDecoded = nullptr;
    m_nWidth = -1;
    m_nHeight = -1;
}

bool CSharedBitmap::LoadFromFile(const std::string& strPath)
{
    ReleaseHandle();
    // Stored before anything can fail; LoadFromMemory leaves the path alone.
    m_strFilePath = strPath;
    if (strPath.empty())
        return false;
    std::vector<unsigned char> buffer;
    if (!ReadWholeFile(strPath, buffer))
        return false;
    return LoadFromMemory(buffer.data(), buffer.size());
}

bool CSharedBitmap::LoadFromMemory(const void* pData, std::size_t nLength)
{
    ReleaseHandle();
    if (pData == nullptr || nLength == 0 || nLength > static_cast<std::size_t>(INT_MAX))
        return false;

    // No copy of the bytes: the buffer only lives for this call.
    const QByteArray bytes =
        QByteArray::fromRawData(static_cast<const char*>(pData), static_cast<qsizetype>(nLength));
    QBuffer device;
    device.setData(bytes);
    if (!device.open(QIODevice::ReadOnly))
        return false;

    // This setting is static in QImageReader and so holds for every reader in the process, not
    // just the one below.
    QImageReader::setAllocationLimit(kAllocationLimitMB);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return false;
    // Refuse a picture that claims a huge size before any pixel is allocated; a reader that
    // cannot tell its size in advance is still held to the allocation limit.
    const QSize claimed = reader.size();
    if (claimed.isValid() && !IsAcceptableSize(claimed.width(), claimed.height()))
        return false;

    auto pDecoded = std::make_unique<CDecodedPicture>();
    // Asked before read(), because afterwards the device no longer stands at the picture.
    pDecoded->strFormat = reader.format().toStdString();
    QImage image;
    // The size is checked again on the decoded image, since the reader may not have known it
    // beforehand.
    if (!reader.read(&image) || image.isNull() || !IsAcceptableSize(image.width(), image.height()))
        return false;
    pDecoded->image = ToRgb32(image);
    if (pDecoded->image.isNull())
        return false;
    if (!Attach(&pDecoded->image, pDecoded.get()))
        return false;
    pDecoded.release();
    return true;
}

bool CSharedBitmap::CreateBlank(int nWidth, int nHeight, unsigned nPlanes, unsigned nBitsPerPixel,
                                const void* pBits)
{
    ReleaseHandle();
    // A made picture has no file; a stale path would be reloaded in its place.
    m_strFilePath.clear();
    if (nPlanes != 1 || (nBitsPerPixel != 1 && nBitsPerPixel != 24 && nBitsPerPixel != 32) ||
        !IsAcceptableSize(nWidth, nHeight))
        return false;

    auto pImage = std::make_unique<QImage>(nWidth, nHeight, QImage::Format_RGB32);
    if (pImage->isNull())
        return false;
    // QImage does not initialise the pixels it allocates.
    pImage->fill(0xFF000000u);
    if (pBits != nullptr)
    {
        const auto* pRow = static_cast<const unsigned char*>(pBits);
        const auto nWidthU = static_cast<std::size_t>(nWidth);
        // Bits are rounded up to whole bytes, then to an even count: 3 pixels of 24 bits take 9
        // bytes and a stride of 10. pBits must hold nHeight such rows, as its length is not known
        // here.
        std::size_t nStride = (nWidthU * nBitsPerPixel + 7) / 8;
        nStride += nStride % 2; // rows are padded to a 16-bit boundary
        for (int y = 0; y < nHeight; ++y, pRow += nStride)
        {
            auto* pOut = reinterpret_cast<QRgb*>(pImage->scanLine(y));
            for (std::size_t x = 0; x < nWidthU; ++x)
            {
                if (nBitsPerPixel == 1)
                {
                    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by
                    // 5.
                    const unsigned nByte = pRow[x / 8];
                    const bool bSet = ((nByte >> (7 - x % 8)) & 1u) != 0;
                    pOut[x] = bSet ? 0xFFFFFFFFu : 0xFF000000u;
                }
                else
                {
                    const unsigned char* p = pRow + x * (nBitsPerPixel / 8);
                    pOut[x] = qRgb(p[2], p[1], p[0]);
                }
            }
        }
    }
    if (!Attach(pImage.get(), nullptr))
        return false;
    pImage.release();
    return true;
}

bool CSharedBitmap::CreateCompatible(const QPaintDevice* pSurface, int nWidth, int nHeight)
{
    // Every drawing surface of the program is 32 bits deep, as pictures are.
    (void)pSurface;
    return CreateBlank(nWidth, nHeight, 1, 32, nullptr);
}

bool CSharedBitmap::CreateFromImage(const QImage& image)
{
    ReleaseHandle();
    m_strFilePath.clear();
    if (image.isNull() || !IsAcceptableSize(image.width(), image.height()))
        return false;
    // An image already in RGB32 is only shared here, copy on write; painting through the handle
    // later detaches it from the caller's image. A failed conversion gives a null image, which
    // Attach refuses.
    auto pImage = std::make_unique<QImage>(ToRgb32(image));
    if (!Attach(pImage.get(), nullptr))
        return false;
    pImage.release();
    return true;
}

int CSharedBitmap::GetWidth() const
{
    if (m_nWidth == -1 && m_hBitmap != nullptr)
    {
        m_nWidth = m_hBitmap->width();
        m_nHeight = m_hBitmap->height();
    }
    return m_nWidth;
}

int CSharedBitmap::GetHeight() const
{
    if (m_nHeight == -1 && m_hBitmap != nullptr)
    {
        m_nWidth = m_hBitmap->width();
        m_nHeight = m_hBitmap->height();
    }
    return m_nHeight;
}

// Copies share the decoder's record along with the handle, so they report the same format.
std::string CSharedBitmap::GetDecodedFormat() const
{
    return m_pDecoded != nullptr ? m_pDecoded->strFormat : std::string();
}

ColorRef CSharedBitmap::GetPixel(int x, int y) const
{
    // The valid() test comes first because QImage::pixel() has no meaningful result outside the
    // picture.
    if (m_hBitmap == nullptr || !m_hBitmap->valid(x, y))
        return kNoColor;
    return QRgbToColorRef(m_hBitmap->pixel(x, y));
}
