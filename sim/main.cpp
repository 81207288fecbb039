// quorvel-sim: a simulated STM32 system-memory bootloader on a pseudo-terminal.
#include "sim/SimRunner.h"

#include <csignal>
#include <cstdio>

namespace
{
CSimRunner* g_pRunner = nullptr;

void OnStopSignal(int)
{
    if (g_pRunner)
        g_pRunner->RequestStop();
}

void InstallSignals()
{
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}
}

int main(int nArgs, char** ppArgs)
{
    CSimOptions options;
    std::string strError;
    switch (ParseSimOptions(nArgs, ppArgs, options, strError)) {
    case EParse::Help:
        std::fputs(SimUsage().c_str(), stdout);
        return 0;
    case EParse::Error:
        std::fprintf(stderr, "quorvel-sim: %s\n", strError.c_str());
        return 2;
    case EParse::Run:
        break;
    }
    CSimRunner runner(std::move(options));
    g_pRunner = &runner;
    InstallSignals();
    if (!runner.Open(strError)) {
        std::fprintf(stderr, "quorvel-sim: %s\n", strError.c_str());
        return 1;
    }
    runner.Run();
    bool bOk = runner.Finish(strError);
    g_pRunner = nullptr;
    if (!bOk) {
        std::fprintf(stderr, "quorvel-sim: %s\n", strError.c_str());
        return 1;
    }
    return 0;
}
