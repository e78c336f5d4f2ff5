// The tests' event loop is Qt Core's, the one the POSIX backend of the socket component uses;
// a child process is a fork.
#include "TestLoop.h"
#include "TestLoopBackend.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace TestLoop {

std::shared_ptr<void> Prepare(int &argc, char **argv)
{
    return std::make_shared<QCoreApplication>(argc, argv);
}

bool RunUntil(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

void RunFor(int milliseconds)
{
    QTest::qWait(milliseconds);
}

ChildEnd InChild(const char *name)
{
    const auto it = ChildBodies().find(name);
    if (it == ChildBodies().end())
        return {};
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        it->second();
        _exit(0);
    }
    close(pipeFds[1]);
    ChildEnd end;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        end.standardError.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    end.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    return end;
}

} // namespace TestLoop
