#include "SimChip.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

extern char** environ;

CSimChip::CSimChip(const std::string& strLink, const std::vector<std::string>& options)
{
#ifdef QUORVEL_SIM
    std::vector<std::string> args{QUORVEL_SIM, "--link", strLink};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        m_pid = -1;
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_bReady && std::chrono::steady_clock::now() < deadline) {
        m_bReady = std::filesystem::exists(strLink);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
#else
    (void)strLink;
    (void)options;
#endif
}

CSimChip::~CSimChip()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int nStatus = 0;
    for (int i = 0; i < 500 && ::waitpid(m_pid, &nStatus, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(m_pid, &nStatus, WNOHANG) == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &nStatus, 0);
    }
}
