// brevio-cli. `list` with nothing but --data and --now runs here on the core alone; every
// other use loads the whole tool (Qt and the skin libraries), whose start-up alone costs more
// than the list itself.

#include "cli/cli.h"
#include "cli/list_command.h"
#include "core/clock_source.h"
#include "core/message_service.h"
#include "core/program_folder.h"
#include "core/task_manager.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The value of "--name value" or "--name=value" at argv[i]; nullopt when it is not that option
// or the value is missing.
std::optional<std::string> OptionValue(int argc, char** argv, int& i, const char* name)
{
    const std::size_t length = std::strlen(name);
    if (std::strcmp(argv[i], name) == 0)
    {
        if (i + 1 >= argc)
            return std::nullopt;
        return std::string(argv[++i]);
    }
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
        return std::string(argv[i] + length + 1);
    return std::nullopt;
}

// The list on the core alone, for exactly the forms the whole tool would run as a list: the
// core's messages become the same warnings it would print. Anything else, and a list that
// fails, is left to the whole tool (the list changes nothing, so running it there again is
// safe and gives the whole tool's error).
std::optional<int> QuickList(int argc, char** argv)
{
    bool list = false;
    std::optional<std::string> data;
    std::optional<std::int64_t> now;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "list") == 0 && !list)
        {
            list = true;
            continue;
        }
        if (std::strncmp(argv[i], "--data", 6) == 0)
        {
            data = OptionValue(argc, argv, i, "--data");
            if (!data || data->empty())
                return std::nullopt;
            continue;
        }
        if (std::strncmp(argv[i], "--now", 5) == 0)
        {
            const std::optional<std::string> text = OptionValue(argc, argv, i, "--now");
            now = text ? ParseCliTime(*text) : std::nullopt;
            if (!now)
                return std::nullopt;
            continue;
        }
        return std::nullopt;
    }
    if (!list)
        return std::nullopt;

    std::vector<std::string> messages;
    bool failed = false;
    SetMessageSink([&messages](const std::string& text) { messages.push_back(text); });
    if (data)
        SetProgramFolderOverride(*data);
    if (now)
        SetNowOverride(*now);
    std::string text;
    try
    {
        // The process ends after the list: taking the loaded records apart one by one would
        // only delay that. Held here, the manager is not counted as a leak.
        static CTaskManager* const manager = new CTaskManager(CTaskManager::Storage::ReadOnly);
        text = BuildReminderList(*manager);
    }
    catch (...)
    {
        failed = true;
    }
    SetMessageSink(nullptr);
    SetProgramFolderOverride(std::nullopt);
    SetNowOverride(std::nullopt);
    if (failed)
        return std::nullopt;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0 || std::ferror(stdout))
    {
        std::fprintf(stderr, "brevio-cli: cannot write to standard output\n");
        return 1;
    }
    PrintCoreWarnings(messages);
    return 0;
}

// The whole tool, from the module beside this executable.
int RunWholeTool(int argc, char** argv)
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string module = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    module = module.substr(0, module.rfind('/') + 1) + "brevio-cli-full.so";
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        std::fprintf(stderr, "brevio-cli: cannot load %s: %s\n", module.c_str(), ::dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "BrevioCliMain"));
    if (!entry)
    {
        std::fprintf(stderr, "brevio-cli: %s has no entry point\n", module.c_str());
        return 1;
    }
    return entry(argc, argv);
}
} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> status = QuickList(argc, argv))
        return *status;
    return RunWholeTool(argc, argv);
}
