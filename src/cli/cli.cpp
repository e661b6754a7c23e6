/*
 * Turns the argument list into one call of a registered command, and its outcome into output and
 * an exit status. RunCli installs the message sink, fills the command table and hands the
 * arguments to Run, which strips the global options, picks a command and sorts what is left into
 * flags, options and plain arguments. The table and the list of held-back messages are shared by
 * all of these steps. Commands have to be registered before Run starts, since both the lookup and
 * the help text read the table.
 */
#include "cli/cli.h"

#include "core/calendar.h"
#include "core/clock_source.h"
#include "core/message_service.h"
#include "core/program_folder.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>

namespace
{
// A function-local static is built on the first call, so no registration can reach the table
// before it exists.
std::vector<CliCommand>& Commands()
{
    static std::vector<CliCommand> commands;
    return commands;
}

std::vector<std::string>& CoreMessages()
{
    static std::vector<std::string> messages;
    return messages;
}

std::string Join(const std::vector<std::string>& words, const char* separator)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : separator) + word;
    return text;
}

void PrintUsage(std::FILE* out)
{
    std::fprintf(out, "usage: brevio-cli [--data DIR] [--now TIME] COMMAND ...\n"
                      "TIME is \"YYYY-MM-DD HH:MM:SS\" or a count of seconds.\n"
                      "commands:\n");
    for (const CliCommand& command : Commands())
        std::fprintf(out, "  %s %s\n", Join(command.words, " ").c_str(), command.usage.c_str());
}

// Splits "--name=value" and "--name value"; true when an option was consumed.
bool TakeOption(const std::vector<std::string>& argv, std::size_t& i, const std::string& name,
                std::string& value)
{
    const std::string& arg = argv[i];
    if (arg == name)
    {
        if (i + 1 >= argv.size())
            throw CliError("option " + name + " needs a value");
        // Moves i onto the value, so the caller's own increment steps past both words. The value
        // is taken whatever it looks like: "--data --now" makes "--now" the folder.
        value = argv[++i];
        return true;
    }
    // The test for '=' keeps "--database" from passing as "--data". "--data=" is accepted and
    // gives an empty value.
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
        arg[name.size()] == '=')
    {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

// Global options are recognised at any position, even behind the command words, so a command
// cannot have its own option called --data or --now. When one is repeated, the last value stands.
int Run(const std::vector<std::string>& argv)
{
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < argv.size(); ++i)
    {
        std::string value;
        if (TakeOption(argv, i, "--data", value))
        {
            if (value.empty())
                throw CliError("option --data needs a folder");
            SetProgramFolderOverride(value);
        }
        else if (TakeOption(argv, i, "--now", value))
        {
            const std::optional<std::int64_t> now = ParseCliTime(value);
            if (!now)
                throw CliError("bad time for --now: \"" + value +
                               "\" (use \"YYYY-MM-DD HH:MM:SS\" or seconds, 1970 to 2900)");
            SetNowOverride(*now);
        }
        else if (argv[i] == "--help" || argv[i] == "-h")
        {
            // Ends at once: words after it are not looked at, and no command is needed.
            PrintUsage(stdout);
            return 0;
        }
        else
            rest.push_back(argv[i]);
    }

    // The longest run of leading words that names a command.
    const CliCommand* chosen = nullptr;
    for (const CliCommand& command : Commands())
    {
        // The size test has to come first, because std::equal would otherwise read past the end of
        // rest.
        if (command.words.size() > rest.size() ||
            !std::equal(command.words.begin(), command.words.end(), rest.begin()))
            continue;
        // "skin info a.skm" matches both {"skin"} and {"skin", "info"}; the two-word command wins.
        // Between equal lengths the one registered first stays.
        if (!chosen || command.words.size() > chosen->words.size())
            chosen = &command;
    }
    if (!chosen)
    {
        if (rest.empty())
            throw CliError("no command given (try --help)");
        throw CliError("unknown command \"" + rest.front() + "\" (try --help)");
    }

    CliArgs args;
    const std::string name = Join(chosen->words, " ");
    for (std::size_t i = chosen->words.size(); i < rest.size(); ++i)
    {
        // A flag has to match exactly: "--json=1" is not the flag and ends as an unknown option
        // below.
        bool taken = std::find(chosen->flagOptions.begin(), chosen->flagOptions.end(), rest[i]) !=
                     chosen->flagOptions.end();
        if (taken)
        {
            args.flags.insert(rest[i]);
            continue;
        }
        for (const std::string& option : chosen->valueOptions)
        {
            std::string value;
            if (TakeOption(rest, i, option, value))
            {
                args.options[option] = value;
                taken = true;
                break;
            }
        }
        if (taken)
            continue;
        // A lone "-" counts as a plain argument, while "-5" is refused as an unknown option.
        if (rest[i].size() > 1 && rest[i][0] == '-')
            throw CliError("unknown option " + rest[i] + " for " + name);
        args.positional.push_back(rest[i]);
    }
    // Checked before the call, so a command may index positional up to its minimum count without
    // testing the size.
    if (args.positional.size() < chosen->nMinArgs || args.positional.size() > chosen->nMaxArgs)
        throw CliError("usage: brevio-cli " + name + " " + chosen->usage);
    return chosen->run(args);
}
} // namespace

void RegisterCliCommand(CliCommand command)
{
    Commands().push_back(std::move(command));
}

std::size_t CoreMessageMark()
{
    return CoreMessages().size();
}

// With five messages held and a mark of 2, the last three are returned and the first two stay.
std::string TakeCoreMessages(std::size_t mark)
{
    std::vector<std::string>& messages = CoreMessages();
    // The list may have become shorter since the mark was taken; without the clamp the range below
    // would start past its end.
    mark = std::min(mark, messages.size());
    const std::vector<std::string> taken(messages.begin() + static_cast<std::ptrdiff_t>(mark),
                                         messages.end());
    messages.resize(mark);
    std::string text = Join(taken, "; ");
    // A message box text may span lines; the error stays on one.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

int RunCli(int argc, char** argv)
{
    // Core messages are held back: a failing command folds the ones that explain it into its
    // one error line, a succeeding one prints them as warnings.
    SetMessageSink([](const std::string& text) { CoreMessages().push_back(text); });
    RegisterTaskCommands();
    RegisterSkinCommands();

    std::vector<std::string> args(argv + 1, argv + argc);
    int status = 1;
    std::string error;
    try
    {
        status = Run(args);
    }
    catch (const CliError& e)
    {
        error = e.what();
    }
    catch (const std::exception& e)
    {
        error = std::string("unexpected error: ") + e.what();
    }
    catch (...)
    {
        error = "unexpected error";
    }
    // Output is buffered, so a full disk may show only at this flush. An error already found is
    // kept, as it came first.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
    {
        if (error.empty())
            error = "cannot write to standard output";
    }
    if (!error.empty())
    {
        // One line: a command that fails in the core folds the core's words into its error.
        std::replace(error.begin(), error.end(), '\n', ' ');
        std::fprintf(stderr, "brevio-cli: %s\n", error.c_str());
        return 1;
    }
    PrintCoreWarnings(CoreMessages());
    CoreMessages().clear();
    return status;
}
