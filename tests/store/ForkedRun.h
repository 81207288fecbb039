// Runs a function in a child process: its exit status, or -1 when it did not
// end in time (it is then killed). A hang of the code under test fails the
// test instead of the run, and a child can drop privileges the test keeps.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

inline int RunForked(const std::function<int()>& body, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -2;
    if (pid == 0)
        ::_exit(body());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &nStatus, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}
