#include "ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

CChildProcess::CChildProcess(const std::vector<std::string>& args, const std::string& strOutPath,
                             const std::string& strErrPath, int nOutFd)
{
    std::vector<char*> argv;
    for (const std::string& strArg : args)
        argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (nOutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, nOutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, strOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, strErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

CChildProcess::~CChildProcess()
{
    if (Running()) {
        Signal(SIGKILL);
        Reap(0);
    }
}

bool CChildProcess::Running()
{
    return m_pid > 0 && !Reap(WNOHANG);
}

bool CChildProcess::Reap(int nFlags)
{
    if (m_pid <= 0)
        return true;
    int nRaw = 0;
    if (::waitpid(m_pid, &nRaw, nFlags) != m_pid)
        return false;
    m_nStatus = WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : 128 + WTERMSIG(nRaw);
    m_pid = -1;
    return true;
}

int CChildProcess::Wait(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            Signal(SIGKILL);
            Reap(0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_nStatus;
}

void CChildProcess::Signal(int nSignal)
{
    if (m_pid > 0)
        ::kill(m_pid, nSignal);
}

std::string ReadWholeFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
