/*
 * Starts a program at login by writing a desktop entry into the user's autostart folder, and stops
 * that by deleting the entry. SetAutostart drives the work: it settles the entry's name and
 * folder, lets ChooseAutostartCommand pick what to run when no target is given, builds the text
 * with MakeExecLine and MakeEntry, and moves it into place through a temporary file. Escaping has
 * two layers whose order matters: arguments are quoted for the command line first, then the
 * finished value is escaped for the file. The folder override is the shared state, read at each
 * folder lookup.
 */
#include "platform/autostart.h"

#include "core/message_service.h"
#include "core/program_folder.h"
#include "core/utilities.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{
// A local static exists from its first use, so the override can be set without depending on the
// initialization order of other files.
std::optional<std::string>& FolderOverride()
{
    static std::optional<std::string> folder;
    return folder;
}

// HOME is preferred to the account database. A path that is not absolute is passed over in both,
// because it would depend on the current folder; the result is empty when neither helps.
std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    // getpwuid_r puts the strings into this buffer, so pw_dir points inside it and is copied into
    // the returned string before the buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an account entry also yields 0, but with a null result, hence both tests.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir == '/')
        return found->pw_dir;
    return {};
}

// The override comes first, then XDG_CONFIG_HOME, then the home folder. This only composes the
// path and creates nothing.
std::string AutostartFolder()
{
    if (FolderOverride())
        return *FolderOverride();
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base-directory rules say.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return WithTrailingSlash(config) + "autostart/";
    const std::string home = HomeFolder();
    if (home.empty())
        return {};
    return WithTrailingSlash(home) + ".config/autostart/";
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// Only the last extension goes, so "a.b.exe" becomes "a.b". A dot in first place marks a hidden
// file and not an extension, so ".app" stays whole.
std::string WithoutExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// What /proc/self/exe adds to the path of an executable that was replaced or removed.
constexpr std::string_view kDeletedMark = " (deleted)";

bool IsMarkedDeleted(const std::string& path)
{
    return path.ends_with(kDeletedMark);
}

std::string WithoutDeletedMark(const std::string& path)
{
    return IsMarkedDeleted(path) ? path.substr(0, path.size() - kDeletedMark.size()) : path;
}

// Absolute, with "." and ".." steps taken out of the text and a trailing "/".
std::string AbsoluteFolder(const std::string& folder)
{
    std::filesystem::path path(folder);
    std::error_code error;
    if (path.is_relative())
        path = std::filesystem::current_path(error) / path;
    // Works on the text alone, so the folder need not exist and links are not followed:
    // "/opt/a/../b" becomes "/opt/b/".
    return WithTrailingSlash(path.lexically_normal().string());
}

// One spelling per folder, links resolved, so that two ways of writing it compare equal.
std::string CanonicalFolder(const std::string& folder)
{
    std::error_code error;
    // Resolving fails for a folder that does not exist; the textual form then stands in, so a
    // comparison is still possible.
    const std::filesystem::path path = std::filesystem::canonical(folder, error);
    return error ? AbsoluteFolder(folder) : WithTrailingSlash(path.string());
}

// The first executable file of that name in an absolute folder of the search path; an empty
// or relative entry would depend on the folder the session starts in.
std::string FindOnSearchPath(const std::string& name, const std::string& searchPath)
{
    if (name.empty())
        return {};
    std::size_t begin = 0;
    // The end position is included so that an empty last entry is visited too. For "/a:/b", of
    // length 5, begin takes the values 0 and 3 and stops at 6.
    while (begin <= searchPath.size())
    {
        std::size_t end = searchPath.find(':', begin);
        if (end == std::string::npos)
            end = searchPath.size();
        const std::string folder = searchPath.substr(begin, end - begin);
        begin = end + 1;
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = WithTrailingSlash(folder) + name;
        std::error_code error;
        // The file type is checked as well because access with X_OK also succeeds for a folder
        // that may be entered.
        if (std::filesystem::is_regular_file(candidate, error) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Each value is escaped, so a line break in a name cannot start a new key. The exec text must
// arrive with its arguments already quoted.
std::string MakeEntry(const std::string& exec, const std::string& name,
                      const std::string& description, const std::string& icon)
{
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n";
    text += "Name=" + EscapeDesktopValue(name) + '\n';
    text += "Exec=" + EscapeDesktopValue(exec) + '\n';
    text += "Comment=" + EscapeDesktopValue(description) + '\n';
    if (!icon.empty())
        text += "Icon=" + EscapeDesktopValue(icon) + '\n';
    return text;
}

// Writes path + ".tmp", flushes it to disk and moves it over path; errno on failure.
int WriteThroughTemporary(const std::string& path, const std::string& text)
{
    // Being in the same folder keeps the rename within one file system, where it replaces the
    // entry in one step: a reader finds the old text or the new one, not a part.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int error = 0;
    std::size_t done = 0;
    while (done < text.size() && error == 0)
    {
        // A write may take fewer bytes than offered, so the loop continues from what is done. An
        // interrupted call changes nothing and is tried again.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    // Must come before the rename, or a crash could leave the final name on a file whose data
    // never reached the disk.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // Closes even after a failure so the descriptor is not leaked, while keeping the earlier
    // error, which tells more.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}
} // namespace

void SetAutostartFolderOverride(std::optional<std::string> folder)
{
    FolderOverride() = FolderWithTrailingSlash(folder);
}

// The caller's path is changed only on success. With bCreate false the folder may not exist yet.
bool GetSpecialFolder(bool bCreate, std::string& path, SpecialFolder kind)
{
    std::string folder;
    switch (kind)
    {
    case SpecialFolder::Autostart:
        folder = AutostartFolder();
        break;
    }
    if (folder.empty())
        return false;
    if (bCreate && !CreateFolderTree(folder))
        return false;
    path = folder;
    return true;
}

// Prefers a program of the same name on the search path to the running file. Running as
// "/opt/x/app (deleted)" with an executable "/usr/bin/app" on the path gives "/usr/bin/app"; with
// none there, the result is empty, since the running path no longer names a usable file.
std::optional<AutostartCommand> ChooseAutostartCommand(const std::string& runningPath,
                                                       const std::string& programFolder,
                                                       const std::string& searchPath)
{
    AutostartCommand command;
    command.strExecutable =
        FindOnSearchPath(FileNameOf(WithoutDeletedMark(runningPath)), searchPath);
    if (command.strExecutable.empty())
    {
        if (runningPath.empty() || IsMarkedDeleted(runningPath))
            return std::nullopt;
        command.strExecutable = runningPath;
    }
    // The executable's own rule works on its resolved path, as /proc/self/exe gives it.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(command.strExecutable, error);
    const std::string ownFolder =
        GetProgramFolderOf(error ? command.strExecutable : resolved.string());
    // The folder is recorded only when the chosen executable would not arrive at it by itself.
    // Resolved forms are compared, but the stored one keeps its links as written.
    if (CanonicalFolder(ownFolder) != CanonicalFolder(programFolder))
        command.strProgramFolder = AbsoluteFolder(programFolder);
    return command;
}

std::string MakeExecLine(const AutostartCommand& command, const std::string& arguments)
{
    std::string exec;
    // An Exec line is not run by a shell, so a variable assignment in front would be taken for the
    // program; env sets it and then starts the executable.
    if (!command.strProgramFolder.empty())
        exec = "env " + QuoteExecArgument("BREVIO_HOME=" + command.strProgramFolder) + ' ';
    exec += QuoteExecArgument(command.strExecutable);
    // The whole text becomes one argument: "-a -b" is passed as a single string with a space in
    // it.
    if (!arguments.empty())
        exec += ' ' + QuoteExecArgument(arguments);
    return exec;
}

std::string QuoteExecArgument(const std::string& argument)
{
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string result;
    // An empty argument is quoted too, as "", because otherwise it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(kReserved) == std::string::npos)
    {
        result = argument;
    }
    else
    {
        result = "\"";
        for (const char c : argument)
        {
            // Only these four characters keep a special meaning inside double quotes; the other
            // reserved ones need just the quotes. The text a b$c becomes "a b\$c".
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                result += '\\';
            result += c;
        }
        result += '"';
    }
    // Field codes start with "%"; a literal one is doubled, quoted or not.
    std::string doubled;
    for (const char c : result)
    {
        doubled += c;
        if (c == '%')
            doubled += '%';
    }
    return doubled;
}

// Applied after QuoteExecArgument, it doubles the backslashes made there: \$ is written as \\$,
// and a reader undoes the two layers in reverse.
std::string EscapeDesktopValue(const std::string& value)
{
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        const char c = value[i];
        switch (c)
        {
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\r':
            result += "\\r";
            break;
        case ' ':
            // Blanks after the "=" are skipped by readers, so a leading space survives only as \s;
            // later ones can stay.
            result += i == 0 ? "\\s" : " ";
            break;
        default:
            result += c;
        }
    }
    return result;
}

// An empty target means the running program, whose command is chosen here; a given target is run
// as passed. Only a failure to write the entry is shown to the user, the other failures just
// return false.
bool SetAutostart(bool enable, const std::string& target, const std::string& name,
                  const std::string& arguments, const std::string& description,
                  const std::string& icon)
{
    std::string program = target;
    std::string entryName = name;
    if (program.empty())
    {
        if (!GetProgramPath(program))
            return false;
        // The executable as it is: unlike the old ".exe", a Linux program has no extension to
        // drop from the path that is run, only from the entry's name.
        if (entryName.empty())
            entryName = WithoutExtension(FileNameOf(WithoutDeletedMark(program)));
    }
    // A given target keeps its extension in the name: "/opt/a.sh" makes "a.sh.desktop". Enabling
    // and disabling must use the same name and target to reach the same entry.
    if (entryName.empty())
        entryName = FileNameOf(program);

    std::string folder;
    if (!GetSpecialFolder(false, folder, SpecialFolder::Autostart))
        return false;
    const std::string entry = folder + entryName + ".desktop";

    // Removal needs only the entry's path, so it comes before the command is chosen and works even
    // when no runnable program can be found.
    if (!enable)
    {
        ::unlink(entry.c_str());
        return true;
    }

    AutostartCommand command{program, {}};
    if (target.empty())
    {
        std::string programFolder;
        try
        {
            programFolder = GetProgramFolder();
        }
        catch (const ProgramFolderError&)
        {
            return false;
        }
        // An unset PATH gives null, from which no string may be built; the empty text leaves just
        // the running executable as a candidate.
        const char* searchPath = std::getenv("PATH");
        const std::optional<AutostartCommand> chosen =
            ChooseAutostartCommand(program, programFolder, searchPath ? searchPath : "");
        if (!chosen)
        {
            // After a login the entry would start nothing at all.
            std::fprintf(stderr,
                         "brevio: this program was replaced while it runs and no installed one "
                         "is on PATH; the autostart entry %s is left as it is\n",
                         entry.c_str());
            return false;
        }
        command = *chosen;
    }

    // The result is not needed here: without the folder, opening the temporary file fails and that
    // error is reported below.
    CreateFolderTree(folder);
    if (const int error = WriteThroughTemporary(
            entry, MakeEntry(MakeExecLine(command, arguments), entryName, description, icon));
        error != 0)
    {
        ShowMessage(GetSystemErrorText(error));
        return false;
    }
    return true;
}
