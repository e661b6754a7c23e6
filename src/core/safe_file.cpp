/*
 * Reads whole files into memory and writes new ones through a ".tmp" beside the target. On the
 * write path, bytes collect in CTmpFileSink's buffer, go to the descriptor in large pieces, and
 * reach the target name when CSafeFileBase::Close syncs and renames. The archive and text classes
 * add their own reader, writer or line position on top of the base's content and sink. Opening
 * must come before any access, and Close decides whether a write is kept. Device errors during a
 * write travel as CFileError, while failures of opening and closing are returned as false.
 */
#include "core/safe_file.h"

#include "core/utilities.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::size_t kBufferSize = 64 * 1024;

// One setting for the whole process. Each sink copies it when constructed, so a later change does
// not reach files already open.
std::optional<std::size_t>& WriteFault()
{
    static std::optional<std::size_t> failAfter;
    return failAfter;
}

std::string SystemText(int error)
{
    return GetSystemErrorText(error);
}

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return lstat(path.c_str(), &st) == 0;
}

// Any other lstat failure, such as a folder that may not be searched, does not count as missing.
// lstat also sees a dangling link as present.
bool IsMissing(const std::string& path)
{
    struct stat st
    {
    };
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// So that the rename itself survives a power cut; a failure here loses nothing already written.
void SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // The slash is kept so that "/a.cfg" gives "/" and not an empty name; "data/a.cfg" gives
    // "data/" and a bare "a.cfg" gives ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync(fd);
        close(fd);
    }
}

// 0 on success, else errno.
int ReadWholeFile(const std::string& path, std::string& content)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        const int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return error;
    }
    content.clear();
    char buffer[kBufferSize];
    for (;;)
    {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any byte arrived, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            const int error = errno;
            close(fd);
            content.clear();
            return error;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return 0;
}
} // namespace

void SetWriteFaultForTesting(std::optional<std::size_t> failAfterBytes)
{
    WriteFault() = failAfterBytes;
}

// The ".tmp" being written: buffered, each device error thrown as CFileError naming the path.
class CTmpFileSink : public CByteSink
{
public:
    CTmpFileSink(int fd, std::string name)
        : m_fd(fd), m_strName(std::move(name)), m_budget(WriteFault())
    {
        m_buffer.reserve(kBufferSize);
    }
    ~CTmpFileSink() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CTmpFileSink(const CTmpFileSink&) = delete;
    CTmpFileSink& operator=(const CTmpFileSink&) = delete;

    // Bytes may stay in the buffer after this returns, so a device error can surface in a later
    // Write or only in Finish. Once failed, every further call throws the first error again.
    void Write(const void* data, std::size_t size) override
    {
        if (m_bFailed)
            throw CFileError(m_strError);
        m_buffer.append(static_cast<const char*>(data), size);
        if (m_buffer.size() >= kBufferSize)
            Flush();
    }

    void Flush()
    {
        if (m_bFailed)
            throw CFileError(m_strError);
        std::size_t done = 0;
        // write may take fewer bytes than asked, so the loop continues from done. With a budget of
        // 10 and 25 bytes buffered, the first pass writes 10 and leaves a budget of 0; the second
        // gets a chunk of 0 and fails with ENOSPC.
        while (done < m_buffer.size())
        {
            std::size_t chunk = m_buffer.size() - done;
            if (m_budget)
                chunk = std::min(chunk, *m_budget);
            ssize_t n = -1;
            if (chunk == 0)
                errno = ENOSPC;
            else
                n = write(m_fd, m_buffer.data() + done, chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                Fail(errno);
            done += static_cast<std::size_t>(n);
            if (m_budget)
                *m_budget -= static_cast<std::size_t>(n);
        }
        m_buffer.clear();
    }

    // Flushes, fsyncs and closes; throws on any failure.
    void Finish()
    {
        Flush();
        if (fsync(m_fd) != 0)
            Fail(errno);
        const int fd = m_fd;
        // Cleared before close, so that the destructor cannot close the same number a second time
        // when close reports an error.
        m_fd = -1;
        if (close(fd) != 0)
            Fail(errno);
    }

    bool IsFailed() const { return m_bFailed; }

private:
    [[noreturn]] void Fail(int error)
    {
        m_bFailed = true;
        m_strError = FileErrorWriteText(m_strName, error);
        throw CFileError(m_strError);
    }

    int m_fd;
    std::string m_strName;
    std::optional<std::size_t> m_budget;
    std::string m_buffer;
    bool m_bFailed = false;
    std::string m_strError;
};

// --- CSafeFileBase ------------------------------------------------------------------------

CSafeFileBase::CSafeFileBase() = default;

// Destroying an object still open for writing commits the file unless it is marked failed. A
// caller who needs the outcome must call Close itself.
CSafeFileBase::~CSafeFileBase()
{
    Close();
}

bool CSafeFileBase::IsFailed() const
{
    return m_bFailed || (m_sink && m_sink->IsFailed());
}

bool CSafeFileBase::OpenRead(const std::string& path)
{
    Close();
    m_strError.clear();
    m_nError = 0;
    const std::string tmp = path + ".tmp";
    // Only when the path is truly absent: an existing but unreadable file must not be
    // replaced by a ".tmp" that may be incomplete.
    if (IsMissing(path) && Exists(tmp) && rename(tmp.c_str(), path.c_str()) != 0)
    {
        m_nError = errno;
        m_strError = SystemText(m_nError);
        return false;
    }
    if (const int error = ReadWholeFile(path, m_strContent); error != 0)
    {
        m_nError = error;
        m_strError = SystemText(error);
        return false;
    }
    m_strPath = path;
    m_mode = Mode::Read;
    return true;
}

bool CSafeFileBase::OpenWrite(const std::string& path)
{
    Close();
    m_strError.clear();
    m_nError = 0;
    const std::string tmp = path + ".tmp";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        m_nError = errno;
        m_strError = SystemText(m_nError);
        return false;
    }
    // The sink owns the descriptor from here. It is given the final path, so error texts name that
    // and not the ".tmp".
    m_sink = std::make_unique<CTmpFileSink>(fd, path);
    m_strPath = path;
    m_bFailed = false;
    m_mode = Mode::Write;
    return true;
}

CByteSink& CSafeFileBase::GetSink()
{
    if (m_mode != Mode::Write || !m_sink)
        throw CFileError("The file \"" + m_strPath + "\" is not open for writing.");
    return *m_sink;
}

// The order matters: the data is synced before the rename, so the target name never moves to
// content that is not yet written out. Closing an object that is not open for writing returns
// true.
bool CSafeFileBase::Close()
{
    const Mode mode = m_mode;
    m_mode = Mode::Closed;
    m_strContent.clear();
    m_strContent.shrink_to_fit();
    if (mode != Mode::Write)
        return true;

    const std::string tmp = m_strPath + ".tmp";
    // Covers both the caller's flag and an earlier device error; in either case nothing is synced
    // or renamed.
    bool ok = !IsFailed();
    if (ok)
    {
        try
        {
            m_sink->Finish();
        }
        catch (const CFileError& e)
        {
            m_strError = e.what();
            ok = false;
        }
    }
    // Closes the descriptor if Finish did not get that far.
    m_sink.reset();
    if (ok && rename(tmp.c_str(), m_strPath.c_str()) != 0)
    {
        m_strError = FileErrorWriteText(m_strPath, errno);
        ok = false;
    }
    if (!ok)
        unlink(tmp.c_str());
    else
        SyncFolderOf(m_strPath);
    m_bFailed = false;
    return ok;
}

// --- CSafeArchiveFile ---------------------------------------------------------------------

CSafeArchiveFile::CSafeArchiveFile() = default;

CSafeArchiveFile::~CSafeArchiveFile()
{
    Close();
}

bool CSafeArchiveFile::OpenForReading(const std::string& path)
{
    Close();
    if (!OpenRead(path))
        return false;
    m_reader = std::make_unique<CArchiveReader>(GetContent(), path);
    return true;
}

bool CSafeArchiveFile::OpenForWriting(const std::string& path)
{
    Close();
    if (!OpenWrite(path))
        return false;
    m_writer = std::make_unique<CArchiveWriter>(GetSink());
    return true;
}

CArchiveReader& CSafeArchiveFile::GetReader()
{
    if (!m_reader)
        throw CFileError("The file \"" + GetPath() + "\" is not open for reading.");
    return *m_reader;
}

CArchiveWriter& CSafeArchiveFile::GetWriter()
{
    if (!m_writer)
        throw CFileError("The file \"" + GetPath() + "\" is not open for writing.");
    return *m_writer;
}

// Hides the base's Close, which is not virtual. The reader and writer go first because they were
// built on the content and sink that the base then releases.
bool CSafeArchiveFile::Close()
{
    m_reader.reset();
    m_writer.reset();
    return CSafeFileBase::Close();
}

// --- CSafeStdioFile -----------------------------------------------------------------------

CSafeStdioFile::CSafeStdioFile() = default;

CSafeStdioFile::~CSafeStdioFile()
{
    Close();
}

bool CSafeStdioFile::OpenForReading(const std::string& path)
{
    m_nReadPos = 0;
    return OpenRead(path);
}

bool CSafeStdioFile::OpenForWriting(const std::string& path)
{
    m_nReadPos = 0;
    return OpenWrite(path);
}

// For "a\r\nb" the first call gives "a" and moves pos to 3, the second gives "b" and moves it to
// 4, the third returns false. A "\r" at the very end without "\n" stays in the line, and a final
// "\n" adds no empty line.
bool NextTextLine(std::string_view content, std::size_t& pos, std::string& line)
{
    if (pos >= content.size())
        return false;
    std::size_t end = content.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
    if (end == std::string_view::npos)
        end = content.size();
    else if (end > pos && content[end - 1] == '\r')
        --end;
    line.assign(content.substr(pos, end - pos));
    pos = next;
    return true;
}

bool CSafeStdioFile::ReadString(std::string& line)
{
    // While open for writing the content is empty, so this returns false.
    return IsOpen() && NextTextLine(GetContent(), m_nReadPos, line);
}

// No line end is added; the caller includes the "\n". Throws as well when the file is not open for
// writing.
void CSafeStdioFile::WriteString(const std::string& text)
{
    GetSink().Write(text.data(), text.size());
}

bool CSafeStdioFile::Close()
{
    m_nReadPos = 0;
    return CSafeFileBase::Close();
}
