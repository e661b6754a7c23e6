#include "fuzz_support.h"

#include "core/clock_source.h"
#include "core/message_service.h"
#include "core/program_folder.h"

#include <cstdio>
#include <cstdlib>

void SetUpQuietCore()
{
    SetMessageSink([](const std::string&) {});
    // A folder that does not exist: the settings a fresh CTask asks for load as empty.
    SetProgramFolderOverride("/nonexistent-brevio-fuzz/");
    // A fixed moment, so that the skip-marker rules give the same answer every run.
    SetNowOverride(1797595200);
}

void FuzzCheckFailed(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
