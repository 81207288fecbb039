// A program the tests start, with its output kept in files, and a bounded
// wait for its end so that a hung child fails the test instead of the run.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class CChildProcess
{
public:
    // stdout and stderr go to strOutPath and strErrPath, or stdout to nOutFd when it is >= 0.
    CChildProcess(const std::vector<std::string>& args, const std::string& strOutPath, const std::string& strErrPath,
                  int nOutFd = -1);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    bool Running();
    // The exit status; -1 when it did not end in time (it is then killed), 128+n for signal n.
    int Wait(std::chrono::milliseconds timeout);
    void Signal(int nSignal);

private:
    bool Reap(int nFlags);

    pid_t m_pid = -1;
    int m_nStatus = -1;
};

std::string ReadWholeFile(const std::string& strPath);
