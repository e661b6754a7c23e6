// A stand-in for the program's start: takes the single-instance lock in the given runtime
// folder and either serves show requests (first) or asks for one (second).
//   single_instance_helper RUNTIME_FOLDER first [--no-listen]
//   single_instance_helper RUNTIME_FOLDER second
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

namespace
{
void Say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

const char* LockText(CSingleInstance::Lock lock)
{
    switch (lock)
    {
    case CSingleInstance::Lock::Acquired:
        return "acquired";
    case CSingleInstance::Lock::Taken:
        return "taken";
    case CSingleInstance::Lock::Failed:
        break;
    }
    return "failed";
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3)
        return 2;
    CSingleInstance::SetRuntimeFolderOverride(std::string(argv[1]));
    CSingleInstance instance;
    Say(LockText(instance.Acquire()));

    if (std::strcmp(argv[2], "second") == 0)
    {
        Say(instance.RequestShow() ? "shown" : "not shown");
        return 0;
    }
    if (argc < 4 || std::strcmp(argv[3], "--no-listen") != 0)
        Say(instance.Listen() ? "listening" : "not listening");
    QObject::connect(&instance, &CSingleInstance::showRequested, [] { Say("show requested"); });
    return QCoreApplication::exec();
}
