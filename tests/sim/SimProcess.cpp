#include "SimProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
pid_t Spawn(const std::vector<std::string>& args, const std::string& strOutputPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, strOutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& strArg : args)
        argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or -1 when the process is still there after nMillis.
int WaitFor(pid_t pid, int nMillis)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    for (;;) {
        int nStatus = 0;
        if (waitpid(pid, &nStatus, WNOHANG) == pid)
            return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Kill(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
}

std::string ReadWholeFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteWholeFile(const std::string& strPath, const std::string& strBytes)
{
    std::ofstream(strPath, std::ios::binary) << strBytes;
}

int RunCommand(const std::vector<std::string>& args, std::string& strOutput, int nTimeoutSeconds)
{
    char szPath[] = "/tmp/quorvel-run-XXXXXX";
    int hFd = mkstemp(szPath);
    if (hFd >= 0)
        close(hFd);
    pid_t pid = Spawn(args, szPath);
    int nStatus = pid < 0 ? 127 : WaitFor(pid, nTimeoutSeconds * 1000);
    if (nStatus == -1)
        Kill(pid);
    strOutput = ReadWholeFile(szPath);
    unlink(szPath);
    return nStatus;
}

CSimProcess::CSimProcess(const std::string& strExecutable, const std::string& strDir,
                         const std::vector<std::string>& extra)
    : m_strLink(strDir + "/com1"), m_strStats(strDir + "/stats.json"), m_strErrors(strDir + "/sim.out")
{
    std::vector<std::string> args{strExecutable, "--link", m_strLink, "--stats", m_strStats};
    args.insert(args.end(), extra.begin(), extra.end());
    m_pid = Spawn(args, m_strErrors);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    struct stat info;
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline && !m_bReady) {
        m_bReady = lstat(m_strLink.c_str(), &info) == 0;
        if (!m_bReady)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

CSimProcess::~CSimProcess()
{
    if (m_pid > 0 && Stop() == -1)
        Kill(m_pid);
}

int CSimProcess::Stop()
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    int nStatus = WaitFor(m_pid, 5000);
    if (nStatus != -1)
        m_pid = -1;
    return nStatus;
}

std::string CSimProcess::StatsText() const
{
    return ReadWholeFile(m_strStats);
}

std::string CSimProcess::Errors() const
{
    return ReadWholeFile(m_strErrors);
}

std::string CSimProcess::Stat(const std::string& strKey) const
{
    std::string strText = StatsText();
    std::string strNeedle = "\n  \"" + strKey + "\": ";
    size_t nStart = strText.find(strNeedle);
    if (nStart == std::string::npos)
        return "";
    nStart += strNeedle.size();
    size_t nEnd = strText.find('\n', nStart);
    std::string strValue = strText.substr(nStart, nEnd - nStart);
    if (!strValue.empty() && strValue.back() == ',')
        strValue.pop_back();
    return strValue;
}
