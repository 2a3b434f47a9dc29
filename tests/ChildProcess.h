#pragma once

// What the tests that run a part of themselves in a child process share:
// the child started, and the data a process holds as a data limit counts it.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

// Runs this executable again with the one argument mode, in a child process:
// its exit status, 128 + the signal that ended it, or -1 when it could not
// be run.
inline int runThisWith(const char* mode) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execl("/proc/self/exe", "child", mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bytes of this process's data segment and private mappings, as the
// data limit counts them.
inline rlim_t dataBytes() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages[6] = {};
    for (unsigned long& value : pages)
        statm >> value;
    return rlim_t(pages[5]) * rlim_t(sysconf(_SC_PAGESIZE));
}
