/*
 * Runs one program from spawn to exit and turns what it prints into an Outcome. The environment
 * and argument strings are built first, because the spawn takes pointers into them. Output is then
 * read to its end, the child is reaped, and only after that is the text parsed. One deadline
 * covers both reading and reaping. The log directory is shared by all runs, so it must be set
 * before the first of them.
 */
#include "ChildProcess.h"

#include "BenchUtil.h"
#include "Note.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

std::string logDirectory = "/tmp";

} // namespace

void note(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// A missing key gives 0.0, the same as a printed 0 or text that is no number; has() tells a
// missing key apart.
double Outcome::number(const std::string &key) const
{
    const auto it = values.find(key);
    return it == values.end() ? 0.0 : std::atof(it->second.c_str());
}

void setLogDirectory(const std::string &directory)
{
    logDirectory = directory;
}

// Only the part after the last slash names the log: "/opt/b/flood" gives "/tmp/flood.log" with the
// default directory.
std::string logFor(const std::string &program)
{
    const size_t slash = program.rfind('/');
    return logDirectory + "/" + (slash == std::string::npos ? program : program.substr(slash + 1)) +
           ".log";
}

Outcome runChild(std::vector<std::string> argv, const std::vector<std::string> &env, int timeoutS,
                 bool captureStdout, bool spawnTime)
{
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        bool overridden = false;
        // The comparison runs through the '=', so "DISPLAY=:1" replaces DISPLAY but leaves a
        // longer name such as DISPLAY_X alone. Each string in env must have the form NAME=value.
        for (const std::string &set : env)
            overridden =
                overridden || entry.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0;
        if (!overridden)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());

    int out[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child; the dup2 onto descriptor 1 makes a copy
    // without that flag.
    if (captureStdout && pipe2(out, O_CLOEXEC) < 0) {
        std::perror("pipe");
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureStdout)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string log = logFor(argv[0]);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

    // The spawn time goes last on the command line, read as late as can be.
    if (spawnTime)
        argv.push_back("--spawned-ns");
    // An empty placeholder keeps the slot, so the pointer array can be finished before the clock
    // is read.
    if (spawnTime)
        argv.push_back("");
    // These pointers go into argv and environment, so neither may change until the spawn is done.
    std::vector<char *> args, envp;
    for (std::string &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string stamp;
    if (spawnTime) {
        stamp = std::to_string(bench::nowNs());
        // The slot before the closing null pointer is the placeholder; stamp lives outside this
        // block so that its text still exists at the spawn.
        args[args.size() - 2] = stamp.data();
    }
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held its own write end, read() would never report the end of the output.
    if (captureStdout)
        close(out[1]);
    if (spawned != 0) {
        note("cannot start %s: %s", argv[0].c_str(), std::strerror(spawned));
        if (captureStdout)
            close(out[0]);
        return {};
    }

    std::string text;
    const int64_t deadline = bench::nowNs() + int64_t(timeoutS) * 1000000000;
    bool timedOut = false;
    if (captureStdout) {
        char buffer[4096];
        for (;;) {
            pollfd p{out[0], POLLIN, 0};
            const int64_t left = (deadline - bench::nowNs()) / 1000000;
            if (left <= 0) {
                timedOut = true;
                break;
            }
            // An idle or interrupted poll only goes round again, so the deadline is looked at
            // least once a second.
            if (poll(&p, 1, int(std::min<int64_t>(left, 1000))) <= 0)
                continue;
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
        close(out[0]);
    }
    int status = 0;
    // Closing standard output is not exiting, and without capture nothing has waited yet. waitpid
    // has no timeout, hence the polling every 2 ms.
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (timedOut || bench::nowNs() > deadline) {
            timedOut = true;
            kill(pid, SIGKILL);
            // After SIGKILL a blocking wait is short, and it reaps the child so that no zombie
            // stays.
            waitpid(pid, &status, 0);
            break;
        }
        usleep(2000);
    }

    Outcome outcome;
    outcome.ok = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Values are kept even when ok is false. The first '=' splits a line, so "a=b=c" gives key "a"
    // and value "b=c"; a line without one is skipped, and a repeated key keeps its last value.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            outcome.values[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    if (!outcome.ok)
        note("  %s %s (see %s)", argv[0].c_str(),
             timedOut              ? "timed out"
             : WIFSIGNALED(status) ? "crashed"
                                   : "failed",
             log.c_str());
    return outcome;
}
