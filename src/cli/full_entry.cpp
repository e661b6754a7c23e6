// The whole of brevio-cli as a module: main.cpp loads it for every use but the quick list.

#include "cli/cli.h"

extern "C" __attribute__((visibility("default"))) int BrevioCliMain(int argc, char** argv)
{
    return RunCli(argc, argv);
}
