// The "config.cfg" parser on arbitrary text, with every typed read on every key it finds.
#include "core/config_file.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Each input is parsed into a fresh CConfigFile, so no key carries over between runs, and a broken
// check aborts.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpQuietCore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CConfigFile config;
    config.LoadFromText(text);
    for (const auto& [key, raw] : config.GetMap())
    {
        if (key.empty() || key.find('\n') != std::string::npos)
            FuzzCheckFailed("a key that no line can hold");
        std::string value;
        // A key taken from the map must be found again, and a raw value of 5 bytes may read as 5
        // or fewer.
        if (!config.GetString(key, value) || value.size() > raw.size())
            FuzzCheckFailed("unescaping made a value longer");
        int number = 0;
        // The result is ignored, since text that is not a number is legitimate input.
        config.GetInt(key, number);
    }
    return 0;
}
