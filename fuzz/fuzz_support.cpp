#include "fuzz_support.h"

#include "core/clock_source.h"
#include "core/message_service.h"
#include "core/program_folder.h"

#include <cstdio>
#include <cstdlib>

// The sanitizer runtime of clang 14 takes a dynamic TLS block that malloc placed 16 bytes into a
// page for the block of an old glibc that has a header in front, and reads the allocator's chunk
// header there as the block's address and size. libjpeg (loaded by Qt's image plugin) has such a
// block; when it lands there, the leak check scans a range that starts near address 0 and its
// tracer dies. Without the interception the block is still reached through glibc's own pointer to
// it, so turning it off can only add leak reports, never hide one. ASAN_OPTIONS still wins.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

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
