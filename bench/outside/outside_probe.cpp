// What bench/outside/run-outside.sh cannot time from a shell, as a user's side of the program:
//   serve --bytes N             a loopback flood server: prints port=P, then, after one client,
//                               the seconds from accept to the client's close and how it closed
//   start --title T -- PROG...  starts PROG, times exec to its window titled T mapped and to its
//                               first pixels, reads its resident memory once it has settled,
//                               then ends it
//   click --x X --y Y --title T clicks at (X, Y) on the root and times it to the window T mapped
//   list --bus ADDRESS --bytes N reads the list's items through the accessibility bus, as a
//                               screen reader would, and checks they are the flood's N bytes
//   text --bus ADDRESS          the number of characters in the input line, read the same way
// The last two also print the pid of the accessibility registry, which outlives its bus.
// Each prints key=value lines; exit code 0 only if it saw what it waited for.

#include "AtSpiReader.h"
#include "BenchUtil.h"
#include "XWatch.h"

#include <QCoreApplication>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

double msSince(int64_t t0)
{
    return double(bench::nowNs() - t0) / 1e6;
}

// Sends the flood's pattern, half-closes, and waits for the client's end: a FIN after it has
// read everything is an orderly close; a reset means it closed with bytes unread.
int serve(int argc, char **argv)
{
    const long long bytes = bench::optionInt(argc, argv, "--bytes", 0);
    const int acceptTimeoutS = int(bench::optionInt(argc, argv, "--accept-timeout-s", 120));
    const int timeoutS = int(bench::optionInt(argc, argv, "--timeout-s", 600));
    if (bytes <= 0)
        return 2;
    const bench::Listener listener = bench::listenOnLoopback(1, "flood server", 1);
    bench::report("port", std::to_string(listener.port));
    pollfd p{listener.fd, POLLIN, 0};
    if (poll(&p, 1, acceptTimeoutS * 1000) != 1) {
        std::fprintf(stderr, "flood server: no connection\n");
        return 1;
    }
    const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    const int64_t accepted = bench::nowNs();
    const int64_t deadline = accepted + int64_t(timeoutS) * 1000000000;
    const bench::Pattern pattern;
    long long sent = 0;
    while (fd >= 0 && sent < bytes && bench::nowNs() < deadline) {
        const size_t n = size_t(std::min<long long>(bytes - sent, bench::Pattern::Period));
        const ssize_t done = send(fd, pattern.at(uint64_t(sent)), n, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            break;
        sent += done;
    }
    bench::report("sent", std::to_string(sent));
    if (sent < bytes) {
        std::fprintf(stderr, "flood server: sending failed after %lld bytes\n", sent);
        return 1;
    }
    shutdown(fd, SHUT_WR);
    bool orderly = false, ended = false;
    char sink[4096];
    while (!ended && bench::nowNs() < deadline) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 1000) <= 0)
            continue;
        const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0)
            orderly = ended = true;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            ended = true;
    }
    bench::report("seconds", double(bench::nowNs() - accepted) / 1e9);
    bench::report("orderly", orderly ? 1 : 0);
    close(fd);
    return ended ? 0 : 1;
}

long long residentOf(pid_t pid)
{
    return bench::statusBytes("/proc/" + std::to_string(pid) + "/status", "VmRSS");
}

void end(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int start(int argc, char **argv)
{
    const std::string wanted = bench::option(argc, argv, "--title");
    const int settleMs = int(bench::optionInt(argc, argv, "--settle-ms", 1000));
    // Where the first pixels are looked for, in the window: by default the first button.
    const int x = int(bench::optionInt(argc, argv, "--area-x", 368));
    const int y = int(bench::optionInt(argc, argv, "--area-y", 8));
    const int w = int(bench::optionInt(argc, argv, "--area-w", 145));
    const int h = int(bench::optionInt(argc, argv, "--area-h", 25));
    int first = 1;
    while (first < argc && std::strcmp(argv[first], "--") != 0)
        ++first;
    if (wanted.empty() || first + 1 >= argc)
        return 2;
    XWatch watch;
    if (!watch.Open()) {
        std::fprintf(stderr, "start: no X server\n");
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int64_t spawned = bench::nowNs();
    const int error =
        posix_spawnp(&pid, argv[first + 1], &actions, nullptr, argv + first + 1, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "start: cannot run %s: %s\n", argv[first + 1], std::strerror(error));
        return 1;
    }
    const int64_t deadline = spawned + 30ll * 1000000000;
    const xcb_window_t window = watch.WaitMapped(wanted, deadline);
    const double mappedMs = msSince(spawned);
    const bool painted = window && watch.WaitPainted(window, x, y, w, h, deadline);
    const double paintedMs = msSince(spawned);
    if (!painted) {
        std::fprintf(stderr, "start: \"%s\" was %s\n", wanted.c_str(),
                     window ? "mapped, never painted" : "never mapped");
        end(pid);
        return 1;
    }
    bench::report("mapped_ms", mappedMs);
    bench::report("painted_ms", paintedMs);
    // Settled: at least settle-ms after the first pixels, and the same resident size for the
    // last half second (sampled every 100 ms), or 10 s at the most.
    const int64_t painted0 = bench::nowNs();
    long long rss = residentOf(pid), last = rss;
    int same = 0;
    while (msSince(painted0) < 10000 && (msSince(painted0) < settleMs || same < 5)) {
        usleep(100000);
        rss = residentOf(pid);
        same = rss == last ? same + 1 : 0;
        last = rss;
    }
    bench::report("idle_rss", std::to_string(rss));
    bench::report("settled_ms", msSince(painted0));
    end(pid);
    return rss > 0 ? 0 : 1;
}

int click(int argc, char **argv)
{
    const std::string wanted = bench::option(argc, argv, "--title");
    const int x = int(bench::optionInt(argc, argv, "--x", -1));
    const int y = int(bench::optionInt(argc, argv, "--y", -1));
    const int timeoutMs = int(bench::optionInt(argc, argv, "--timeout-ms", 30000));
    if (wanted.empty() || x < 0 || y < 0)
        return 2;
    XWatch watch;
    if (!watch.Open()) {
        std::fprintf(stderr, "click: no X server\n");
        return 1;
    }
    const int64_t pressed = watch.Click(x, y);
    const xcb_window_t window = watch.WaitMapped(wanted, pressed + int64_t(timeoutMs) * 1000000);
    if (!window) {
        std::fprintf(stderr, "click: \"%s\" did not map within %d ms\n", wanted.c_str(), timeoutMs);
        return 1;
    }
    bench::report("mapped_ms", msSince(pressed));
    return 0;
}

// Each byte is shown as one character: the items, read in order, must hold one character per
// byte of the flood, the same byte always as the same character and no two bytes alike. That
// checks every byte without restating how the program draws each of them.
int list(int argc, char **argv)
{
    const QString bus = QString::fromStdString(bench::option(argc, argv, "--bus"));
    const long long bytes = bench::optionInt(argc, argv, "--bytes", 0);
    const QString name =
        QString::fromStdString(bench::option(argc, argv, "--name", "Полученные сообщения"));
    if (bus.isEmpty() || bytes <= 0)
        return 2;
    QCoreApplication app(argc, argv);
    const bench::Pattern pattern;
    std::vector<int> shownAs(256, -1), byteOf(65536, -1);
    long long chars = 0;
    bool consistent = true;
    const int64_t t0 = bench::nowNs();
    AtSpiReader reader(bus);
    AtSpiReader::Ref ref;
    if (!reader.Find(AtSpiReader::List, name, 30000, ref)) {
        std::fprintf(stderr, "list: %s\n", qPrintable(reader.Error()));
        return 1;
    }
    bench::report("registry_pid", std::to_string(reader.RegistryPid()));
    const long long items = reader.ReadItems(ref, [&](const QString &text) {
        const char16_t *c = reinterpret_cast<const char16_t *>(text.utf16());
        for (qsizetype i = 0; consistent && i < text.size(); ++i) {
            const long long at = chars + i;
            if (at >= bytes) {
                consistent = false;
                break;
            }
            const int b = uint8_t(*pattern.at(uint64_t(at)));
            if (shownAs[size_t(b)] < 0 && byteOf[c[i]] < 0) {
                shownAs[size_t(b)] = c[i];
                byteOf[c[i]] = b;
            }
            consistent = shownAs[size_t(b)] == c[i] && byteOf[c[i]] == b;
        }
        chars += text.size();
    });
    if (items < 0) {
        std::fprintf(stderr, "list: %s\n", qPrintable(reader.Error()));
        return 1;
    }
    const long long distinct =
        std::count_if(shownAs.begin(), shownAs.end(), [](int c) { return c >= 0; });
    bench::report("items", std::to_string(items));
    bench::report("chars", std::to_string(chars));
    bench::report("distinct_bytes", std::to_string(distinct));
    bench::report("read_s", double(bench::nowNs() - t0) / 1e9);
    const bool verified = consistent && chars == bytes;
    bench::report("verified", verified ? 1 : 0);
    return verified ? 0 : 3;
}

int text(int argc, char **argv)
{
    const QString bus = QString::fromStdString(bench::option(argc, argv, "--bus"));
    const QString name = QString::fromStdString(bench::option(argc, argv, "--name", "Сообщение"));
    if (bus.isEmpty())
        return 2;
    QCoreApplication app(argc, argv);
    AtSpiReader reader(bus);
    AtSpiReader::Ref ref;
    if (!reader.Find(AtSpiReader::Text, name, 30000, ref)) {
        std::fprintf(stderr, "text: %s\n", qPrintable(reader.Error()));
        return 1;
    }
    bench::report("registry_pid", std::to_string(reader.RegistryPid()));
    const long long chars = reader.CharacterCount(ref);
    bench::report("chars", std::to_string(chars));
    return chars >= 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const int code = command == "serve"   ? serve(argc, argv)
                     : command == "start" ? start(argc, argv)
                     : command == "click" ? click(argc, argv)
                     : command == "list"  ? list(argc, argv)
                     : command == "text"  ? text(argc, argv)
                                          : 2;
    if (code == 2)
        std::fprintf(stderr,
                     "usage: %s serve --bytes N | start --title T -- PROGRAM [ARG...] | click "
                     "--x X --y Y --title T | list --bus ADDRESS --bytes N | text --bus ADDRESS\n",
                     argv[0]);
    return code;
}
