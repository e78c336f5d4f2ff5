// Runs every benchmark program, klient and its baselines alternating, several times each, and
// prints one table of medians against the goals. Figures are reported, never judged: the exit
// code is non-zero only when a program failed or data was lost.
//
//   klient-bench-runner --bin DIR [--short] [--logs DIR] [--xvfb DISPLAY]
//                       [--only flood,memory,list,echo,edit,startup]

#include "BenchUtil.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdarg>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace {

// The defaults are the full-size run; main replaces the sizes with smaller ones for --short before
// the first group starts, and the groups then only read them.
struct Config
{
    bool quick = false;
    std::string bin;
    std::string logs;
    std::string xvfb;
    int runs = 5;
    long long floodBytes = 1ll << 30;
    long long listItems = 1000000;
    long long listSmall = 10000;
    int costSamples = 2000;
    int stallMs = 2000;
    int echoSamples = 200;
    // The shift by 20 gives a whole multiple of 1,048,576, which editBenchmarks undoes for the row
    // name: 20ll << 20 is 20,971,520 characters and shows as 20 Mi-char.
    long long editChars = 20ll << 20;
    long long settingsChars = 8ll << 20;
    std::string only; // comma-separated groups to run, for profiling one of them
};

Config config;
// Set when a measured child fails or its data does not check out, and not cleared again, so one
// bad run is enough to make main return 1.
bool failed = false;

// The attribute sits on a declaration of its own because GCC does not accept it after the
// parameter list of a definition. It lets the compiler check the arguments against the format.
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
void note(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Progress goes to stderr, so the table main prints on stdout can be redirected on its own.
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// ---- child processes --------------------------------------------------------------------

struct Outcome
{
    bool ok = false; // exited with 0 in time
    // Filled from the child's stdout: a line port=4711 becomes the entry port with the text 4711,
    // and a repeated key keeps its last value.
    std::map<std::string, std::string> values;

    // A missing key reads as 0, as does text that is not a number. A missing verified therefore
    // counts as lost data, but a missing time would look like a very good one; use has where that
    // matters.
    double number(const std::string &key) const
    {
        const auto it = values.find(key);
        return it == values.end() ? 0.0 : std::atof(it->second.c_str());
    }
    bool has(const std::string &key) const { return values.count(key) > 0; }
};

// Names the log after the last path component, so /opt/bin/tool and tool both give tool.log in the
// log directory. Runs of one program share it, as runChild appends.
std::string logFor(const std::string &program)
{
    const size_t slash = program.rfind('/');
    return config.logs + "/" + (slash == std::string::npos ? program : program.substr(slash + 1)) +
           ".log";
}

// Starts `argv` with `env` added to the environment, stdin from /dev/null, stdout read as
// key=value lines (or thrown away), stderr appended to the program's log; waits at most
// `timeoutS` seconds and kills it after that.
Outcome runChild(std::vector<std::string> argv, const std::vector<std::string> &env, int timeoutS,
                 bool captureStdout = true, bool spawnTime = false)
{
    // The child gets the parent's environment without the variables that env sets, followed by env
    // itself, so an inherited value cannot hide the new one.
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        bool overridden = false;
        // The comparison runs through the '=': QT_QPA_PLATFORM=xcb is matched on its first 16
        // characters, so it replaces QT_QPA_PLATFORM but leaves QT_QPA_PLATFORMTHEME alone.
        for (const std::string &set : env)
            overridden =
                overridden || entry.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0;
        if (!overridden)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());

    int out[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 makes as
    // its stdout.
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
    if (spawnTime)
        argv.push_back("");
    // posix_spawnp wants arrays of char pointers ended by null. The pointers lead into argv and
    // environment, so neither vector may change from here until the spawn.
    std::vector<char *> args, envp;
    for (std::string &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The empty string pushed last only reserved a place. It sits just before the closing null, at
    // size() - 2, and is now pointed at the fresh timestamp; stamp is declared outside the block
    // because it has to outlive the spawn.
    std::string stamp;
    if (spawnTime) {
        stamp = std::to_string(bench::nowNs());
        args[args.size() - 2] = stamp.data();
    }
    pid_t pid = -1;
    // The p variant searches PATH for names without a slash, which is how sh and nc are found; the
    // paths from program contain a slash and are used as they are.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read below would not see end of file when the
    // child exits.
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
            // Waits in steps of at most a second, so the deadline is looked at again even when the
            // child prints nothing. End of file may mean that the child has exited or just that it
            // closed its stdout, so the exit is awaited separately.
            pollfd p{out[0], POLLIN, 0};
            const int64_t left = (deadline - bench::nowNs()) / 1000000;
            if (left <= 0) {
                timedOut = true;
                break;
            }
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
    // Polls for the exit every 2 ms; without captured output the whole timeout is spent here.
    // After a timeout above, a child still running is killed at once, and the blocking waitpid
    // keeps it from staying a zombie.
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (timedOut || bench::nowNs() > deadline) {
            timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(2000);
    }

    Outcome outcome;
    // A child that overran its time and then still managed to exit with 0 counts as failed.
    outcome.ok = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Cuts the text at newlines, taking an unfinished last line too, and splits at the first '=',
    // so a value may contain more of them. Lines without one are skipped.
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

std::string program(const char *name)
{
    return config.bin + "/" + name;
}

const std::vector<std::string> offscreen{"QT_QPA_PLATFORM=offscreen"};

// ---- the flood server -------------------------------------------------------------------

// One connection's worth of flood: accepts, sends the pattern as fast as the socket takes it,
// shuts its side down and times until the client has closed too.
class FloodServer
{
public:
    // Listens before the thread starts, so port() is usable as soon as the constructor returns and
    // serve finds listener_ already set.
    explicit FloodServer(long long bytes) : bytes_(bytes)
    {
        const bench::Listener listener = bench::listenOnLoopback(1, "flood server", 1);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }

    ~FloodServer()
    {
        // serve uses listener_, so the thread has to end before the socket is closed. This can
        // wait as long as serve's own time limits.
        thread_.join();
        close(listener_);
    }

    int port() const { return port_; }

    // Waits for the connection to end; the seconds from accept to the client's close, or < 0.
    double result()
    {
        // The join also makes seconds_ readable without a lock. The empty thread put in its place
        // gives the destructor something to join, since joining a finished thread_ again would
        // throw. A second call returns the same seconds.
        thread_.join();
        thread_ = std::thread([] {});
        return seconds_;
    }

private:
    static const bench::Pattern &pattern()
    {
        // Built on first use and then shared by later servers in the process.
        static const bench::Pattern p;
        return p;
    }

    void serve()
    {
        pollfd p{listener_, POLLIN, 0};
        // Gives the client 30 s to connect, so one that dies before that does not block result for
        // ever; seconds_ then stays -1.
        if (poll(&p, 1, 30000) != 1) {
            note("  flood server: no connection");
            return;
        }
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The clock starts after accept, so the time a client needs before it connects is not in
        // the figure.
        const int64_t accepted = bench::nowNs();
        const int64_t deadline = accepted + 600ll * 1000000000;
        long long sent = 0;
        while (sent < bytes_) {
            // Offers at most one pattern period per send and goes on from the byte where the last
            // send stopped, as a send may take less than it was offered.
            const size_t n = size_t(std::min<long long>(bytes_ - sent, bench::Pattern::Period));
            const ssize_t done = send(fd, pattern().at(uint64_t(sent)), n, MSG_NOSIGNAL);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0 || bench::nowNs() > deadline) {
                note("  flood server: send failed after %lld bytes", sent);
                close(fd);
                return;
            }
            sent += done;
        }
        // Closing only the sending side tells the client that the data is complete, while the
        // socket stays readable to notice the client's own close.
        shutdown(fd, SHUT_WR);
        char sink[4096];
        for (;;) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 1000) < 0 && errno != EINTR)
                break;
            if (bench::nowNs() > deadline) {
                note("  flood server: the client did not close");
                close(fd);
                return;
            }
            // After a timeout or an interrupted poll revents is 0, and the loop goes round to wait
            // again until the deadline.
            if (!(q.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            // 0 is the client's orderly close, and an error such as a reset ends the wait as well;
            // both lead to the clock being stopped. Bytes the client sends are read and dropped.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
        }
        seconds_ = double(bench::nowNs() - accepted) / 1e9;
        close(fd);
    }

    long long bytes_;
    int listener_ = -1;
    int port_ = 0;
    // Negative until the whole flood was sent and the wait for the client has ended; the early
    // returns in serve leave it so, and floodBenchmarks counts that as a failed run.
    double seconds_ = -1;
    std::thread thread_;
};

// ---- the table --------------------------------------------------------------------------

struct Row
{
    std::string metric, klient, baseline, ratio, goal, met;
};
std::vector<Row> table;

// snprintf cuts the result at 63 characters and ends the string, so a long text is shortened and
// cannot overrun the buffer.
std::string fmt(const char *format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// valid says whether there are samples behind the figures. Without them the figures, ratio and
// verdict become n/a, so a ratio taken from empty lists does not reach the table; metric and goal
// stay.
void addRow(std::string metric, std::string klient, std::string baseline, double ratio,
            std::string goal, bool met, bool valid = true)
{
    table.push_back({std::move(metric), valid ? std::move(klient) : "n/a",
                     valid ? std::move(baseline) : "n/a", valid ? fmt("%.2f", ratio) : "n/a",
                     std::move(goal), valid ? (met ? "yes" : "NO") : "n/a"});
}

void printTable()
{
    Row head{"metric", "klient", "baseline", "ratio", "goal", "met?"};
    size_t w[6] = {};
    // First pass: finds the width of every column over the header and the rows. A Cyrillic letter
    // takes two bytes in UTF-8 but one column, so byte lengths would make its column too wide.
    auto widen = [&](const Row &r) {
        const std::string *cells[] = {&r.metric, &r.klient, &r.baseline, &r.ratio, &r.goal, &r.met};
        for (int i = 0; i < 6; ++i) {
            size_t chars = 0; // columns, not bytes: count UTF-8 lead bytes
            for (unsigned char c : *cells[i])
                chars += (c & 0xc0) != 0x80;
            w[i] = std::max(w[i], chars);
        }
    };
    widen(head);
    for (const Row &r : table)
        widen(r);
    auto print = [&](const Row &r) {
        const std::string *cells[] = {&r.metric, &r.klient, &r.baseline, &r.ratio, &r.goal, &r.met};
        std::string line;
        for (int i = 0; i < 6; ++i) {
            size_t chars = 0;
            for (unsigned char c : *cells[i])
                chars += (c & 0xc0) != 0x80;
            // Pads by hand, because printf's field widths count bytes and would misalign rows with
            // Cyrillic names.
            line += (i ? " | " : "") + *cells[i] + std::string(w[i] - chars, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    };
    print(head);
    std::string rule;
    for (int i = 0; i < 6; ++i)
        rule += (i ? "-+-" : "") + std::string(w[i], '-');
    std::printf("%s\n", rule.c_str());
    for (const Row &r : table)
        print(r);
}

// Uses GiB only for whole multiples: 1 << 30 gives 1 GiB, 64 << 20 gives 64 MiB, and one and a
// half GiB gives 1536 MiB. The MiB figure is rounded down.
std::string sizeName(long long bytes)
{
    if (bytes >= (1ll << 30) && bytes % (1ll << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    return std::to_string(bytes >> 20) + " MiB";
}

// Shortens powers of ten: 1000000 is divided by ten six times down to 1 and gives 1e6, while 20000
// ends at 2 and is printed in full. 0 skips the loop and stays 0.
std::string countName(long long n)
{
    int e = 0;
    long long m = n;
    while (m >= 10 && m % 10 == 0) {
        m /= 10;
        ++e;
    }
    return m == 1 ? "1e" + std::to_string(e) : std::to_string(n);
}

// ---- the benchmarks ---------------------------------------------------------------------

bool haveNc()
{
    // The exit status of command -v is the answer and its output is thrown away. A missing nc does
    // not set failed.
    return runChild({"sh", "-c", "command -v nc"}, {}, 10, false).ok;
}

void floodBenchmarks()
{
    const bool nc = haveNc();
    if (!nc)
        note("nc not found (apt-get install netcat-openbsd): its row is left out");
    const std::string bytes = std::to_string(config.floodBytes);
    std::vector<double> klientS, ncS, bareS, perByte, gap;
    const char *clients[] = {"klient", "nc", "bare"};
    for (int run = 0; run < config.runs; ++run) {
        for (int k = 0; k < 3; ++k) {
            // The order rotates with the run, so no client keeps the same place: run 0 goes
            // klient, nc, bare and run 1 goes nc, bare, klient.
            const std::string client = clients[(run + k) % 3];
            if (client == "nc" && !nc)
                continue;
            // Each client gets a server of its own, which must be listening before the child
            // starts, as the port goes on its command line.
            FloodServer server(config.floodBytes);
            const std::string port = std::to_string(server.port());
            Outcome out;
            if (client == "klient")
                out = runChild({program("klient-bench-flood"), "--port", port, "--bytes", bytes},
                               offscreen, 900);
            else if (client == "nc")
                out = runChild({"nc", "127.0.0.1", port}, {}, 900, false);
            else
                out = runChild({program("bench-bare-recv"), "--port", port, "--bytes", bytes}, {},
                               900);
            // The child has ended by now, so this waits only for the server to notice the close,
            // or for its time limits if the client never connected.
            const double seconds = server.result();
            // nc does not check what it received, so its exit status and the server's time have to
            // do; the other two must report verified=1.
            const bool kept = client == "nc" || out.number("verified") == 1;
            if (!out.ok || seconds < 0 || !kept) {
                note("  flood run %d, %s: failed%s", run + 1, client.c_str(),
                     kept ? "" : " (data lost)");
                failed = true;
                continue;
            }
            if (client == "klient") {
                klientS.push_back(seconds);
                perByte.push_back(out.number("rss_per_byte"));
                gap.push_back(out.number("max_gap_ms"));
                note("  flood run %d, klient: %.3f s, %s items, %.3f resident B/B, max gap %.2f "
                     "ms, checksum %s ok; read handler %.3f s in all (longest %.1f ms), %s "
                     "list paints %.3f s (longest %.1f ms)",
                     run + 1, seconds, out.values["items"].c_str(), perByte.back(), gap.back(),
                     out.values["checksum"].c_str(), out.number("read_total_s"),
                     out.number("read_max_ms"), out.values["paints"].c_str(),
                     out.number("paint_total_s"), out.number("paint_max_ms"));
            } else {
                (client == "nc" ? ncS : bareS).push_back(seconds);
                note("  flood run %d, %s: %.3f s", run + 1, client.c_str(), seconds);
            }
        }
    }
    const std::string what = "flood " + sizeName(config.floodBytes) + ", accept->close (s)";
    const double k = bench::median(klientS), n = bench::median(ncS), b = bench::median(bareS);
    addRow(what + " vs nc", fmt("%.3f", k), fmt("%.3f", n), k / n, "<= 1.00", k / n <= 1.0,
           !klientS.empty() && !ncS.empty());
    addRow(what + " vs bare recv", fmt("%.3f", k), fmt("%.3f", b), k / b, "<= 1.50", k / b <= 1.5,
           !klientS.empty() && !bareS.empty());
    const double pb = bench::median(perByte);
    // The baseline is one resident byte per received byte, so the figure is its own ratio.
    addRow("flood resident bytes per received byte", fmt("%.3f", pb), "1.000 (the bytes)", pb,
           "<= 1.10", pb <= 1.1, !perByte.empty());
    const double g = bench::median(gap);
    // The ratio is the share of a 16 ms frame: a gap of 8.00 ms shows as 0.50.
    addRow("flood: max gap of a 1 ms timer (ms)", fmt("%.2f", g), "16 (a frame)", g / 16,
           "<= 16 ms", g <= 16, !gap.empty());
    if (!gap.empty())
        note("  flood: worst max gap over the runs %.2f ms",
             *std::max_element(gap.begin(), gap.end()));
}

void memoryBenchmarks()
{
    const std::string items = std::to_string(config.listItems);
    std::vector<double> klient, plain;
    for (int run = 0; run < config.runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            // klient goes first in even runs and the baseline in odd ones, so neither has the
            // earlier place every time.
            if ((run + k) % 2 == 0) {
                const Outcome out =
                    runChild({program("klient-bench-list"), "--mode", "memory", "--items", items},
                             offscreen, 600);
                // A child that exits with 0 but reports another item count is rejected too, since
                // its bytes per item would belong to a list of another size.
                if (out.ok && out.number("items") == double(config.listItems))
                    klient.push_back(out.number("rss_per_item"));
                else
                    failed = true;
            } else {
                const Outcome out =
                    runChild({program("bench-vector-strings"), "--items", items}, {}, 600);
                if (out.ok)
                    plain.push_back(out.number("rss_per_item"));
                else
                    failed = true;
            }
        }
        note("  memory run %d: klient %.1f B/item, vector<string> %.1f B/item", run + 1,
             klient.empty() ? 0.0 : klient.back(), plain.empty() ? 0.0 : plain.back());
    }
    const double k = bench::median(klient), p = bench::median(plain);
    // The 40 bytes of text are split off for display: 56 bytes per item show as 40+16.0, and the
    // limit of 64 is 40+24. The ratio compares the full figures, text included.
    addRow("resident bytes per 40-byte item, " + countName(config.listItems) + " items",
           fmt("40+%.1f", k - 40), fmt("40+%.1f (vector<string>)", p - 40), k / p, "<= 40+24",
           k <= 64, !klient.empty() && !plain.empty());
}

void listBenchmarks()
{
    std::vector<double> small, large, gap;
    for (int run = 0; run < config.runs; ++run) {
        const Outcome out =
            runChild({program("klient-bench-list"), "--mode", "list", "--items",
                      std::to_string(config.listItems), "--small", std::to_string(config.listSmall),
                      "--samples", std::to_string(config.costSamples), "--stall-ms",
                      std::to_string(config.stallMs)},
                     offscreen, 600);
        if (!out.ok) {
            failed = true;
            continue;
        }
        // The three lists grow together, once per good run, so a test of one for samples below
        // answers for the others.
        small.push_back(out.number("append_paint_small_ms"));
        large.push_back(out.number("append_paint_large_ms"));
        gap.push_back(out.number("stall_max_gap_ms"));
        note("  list run %d: append+paint %.4f ms at %s, %.4f ms at %s; max gap %.2f ms "
             "scrolling",
             run + 1, small.back(), countName(config.listSmall).c_str(), large.back(),
             countName(config.listItems).c_str(), gap.back());
    }
    const double g = bench::median(gap);
    addRow("max gap of a 1 ms timer, " + countName(config.listItems) +
               " items, scrolling+painting (ms)",
           fmt("%.2f", g), "16 (a frame)", g / 16, "<= 16 ms", g <= 16, !gap.empty());
    const double s = bench::median(small), l = bench::median(large);
    // Here the baseline is klient itself with the short list, so the ratio shows how the cost
    // grows with the length: 0.28 ms against 0.20 ms gives 1.40 and passes.
    addRow("append+paint at " + countName(config.listItems) + " vs at " +
               countName(config.listSmall) + " items (ms)",
           fmt("%.4f", l), fmt("%.4f", s), l / s, "<= 1.50", l / s <= 1.5, !small.empty());
    addRow("append+paint at " + countName(config.listItems) + " items (ms)", fmt("%.4f", l),
           "2 (limit)", l / 2, "<= 2 ms", l <= 2, !large.empty());
}

void echoBenchmarks()
{
    std::vector<double> item, rtt, paint;
    for (int run = 0; run < config.runs; ++run) {
        const Outcome out = runChild(
            {program("klient-bench-echo"), "--samples", std::to_string(config.echoSamples)},
            offscreen, 300);
        if (!out.ok) {
            failed = true;
            continue;
        }
        item.push_back(out.number("to_item_us"));
        rtt.push_back(out.number("bare_rtt_us"));
        paint.push_back(out.number("to_paint_ms"));
        note("  echo run %d: click->item %.1f us (p90 %.1f), bare round trip %.1f us (p90 %.1f), "
             "click->painted %.2f ms (p90 %.2f, max %.2f); click->send returned %.1f us (bare "
             "send %.1f us), echo sent->read handler %.1f us",
             run + 1, item.back(), out.number("to_item_p90_us"), rtt.back(),
             out.number("bare_rtt_p90_us"), paint.back(), out.number("to_paint_p90_ms"),
             out.number("to_paint_max_ms"), out.number("click_to_send_us"),
             out.number("bare_send_us"), out.number("echo_to_read_us"));
    }
    const double i = bench::median(item), r = bench::median(rtt), p = bench::median(paint);
    // The goal is a fixed allowance on top of the round trip, not a ratio: with a round trip of 50
    // us, 150 us still passes although the ratio column shows 3.00.
    addRow("echo 32 B: click -> item (us)", fmt("%.1f", i), fmt("%.1f (round trip)", r), i / r,
           "<= base+100 us", i <= r + 100, !item.empty());
    addRow("echo 32 B: click -> painted (ms)", fmt("%.2f", p), "16 (a frame)", p / 16, "<= 16 ms",
           p <= 16, !paint.empty());
}

void editBenchmarks()
{
    std::vector<double> paste, copy, typing, moving, send, convert, perChar, settings;
    for (int run = 0; run < config.runs; ++run) {
        const Outcome out =
            runChild({program("klient-bench-edit"), "--chars", std::to_string(config.editChars),
                      "--settings-chars", std::to_string(config.settingsChars)},
                     offscreen, 300);
        if (!out.ok) {
            failed = true;
            continue;
        }
        paste.push_back(out.number("paste_ms"));
        copy.push_back(out.number("copy_ms"));
        typing.push_back(out.number("typing_max_ms"));
        moving.push_back(out.number("moving_max_ms"));
        send.push_back(out.number("send_ms"));
        convert.push_back(out.number("convert_ms"));
        perChar.push_back(out.number("rss_per_char"));
        settings.push_back(out.number("settings_open_ms"));
        note("  input line run %d: paste %.1f ms (copy %.1f), typing max %.2f ms, moving max "
             "%.2f ms, send %.1f ms (conversion copy %.1f, then drain steps <= %.2f ms), %.2f "
             "resident B/char, \"Настройка\" %.1f ms",
             run + 1, paste.back(), copy.back(), typing.back(), moving.back(), send.back(),
             convert.back(), out.number("send_drain_max_ms"), perChar.back(), settings.back());
    }
    // The eight lists are filled together, so one of them answers for all.
    const bool valid = !paste.empty();
    const std::string line = std::to_string(config.editChars >> 20) + " Mi-char line";
    // The median copy is taken off the median paste: 30 ms against 22 ms leaves 8.0 ms, half a
    // frame, and a ratio of 0.50. The difference is one of medians, not a median of each run's
    // difference, and can be negative.
    const double p = bench::median(paste), c = bench::median(copy);
    addRow("input line " + line + ": paste beyond the copy (ms)", fmt("%.1f", p - c),
           fmt("%.1f (the copy)", c), (p - c) / 16, "<= 16 ms", p - c <= 16, valid);
    const double t = bench::median(typing), m = bench::median(moving);
    addRow("input line " + line + ": longest keystroke (ms)", fmt("%.2f", t), "16 (a frame)",
           t / 16, "<= 16 ms", t <= 16, valid);
    addRow("input line " + line + ": longest cursor move (ms)", fmt("%.2f", m), "16 (a frame)",
           m / 16, "<= 16 ms", m <= 16, valid);
    // Handled like the paste: the conversion to bytes is taken off, and what remains has to fit
    // into a frame.
    const double s = bench::median(send), v = bench::median(convert);
    addRow("input line " + line + ": send beyond the copy (ms)", fmt("%.1f", s - v),
           fmt("%.1f (to bytes)", v), (s - v) / 16, "<= 16 ms", s - v <= 16, valid);
    const double r = bench::median(perChar);
    addRow("input line: resident bytes per character", fmt("%.2f", r), "2 (UTF-16)", r / 2, "<= 4",
           r <= 4, valid);
    // Measured with a line of settingsChars, not the longer editChars, and held against a fixed
    // limit: 250 ms gives a ratio of 0.50.
    const double o = bench::median(settings);
    addRow("\"Настройка\" opens, " + sizeName(config.settingsChars) + " line (ms)", fmt("%.1f", o),
           "500 (limit)", o / 500, "<= 500 ms", o <= 500, valid);
}

// env selects the Qt platform and platform is only its label in the rows, so main can call this
// once per display. The programs also get the time just before their spawn on the command line.
void startupBenchmarks(const std::string &platform, const std::vector<std::string> &env)
{
    std::vector<double> kPix, bPix, kRss, bRss;
    // One unmeasured start each first, so neither pays alone for a cold file cache.
    runChild({program("klient-bench-startup")}, env, 60, true, true);
    // The outcome of these two starts is dropped: a failure is noted by runChild but does not set
    // failed.
    runChild({program("bench-startup-bare")}, env, 60, true, true);
    for (int run = 0; run < config.runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            const bool klient = (run + k) % 2 == 0;
            const Outcome out =
                runChild({program(klient ? "klient-bench-startup" : "bench-startup-bare")}, env, 60,
                         true, true);
            // number would turn a missing figure into 0 and pull the median down, so both keys
            // must be there. Checking before either push keeps the time and memory lists equally
            // long.
            if (!out.ok || !out.has("first_pixels_ms") || !out.has("idle_rss")) {
                failed = true;
                continue;
            }
            (klient ? kPix : bPix).push_back(out.number("first_pixels_ms"));
            (klient ? kRss : bRss).push_back(out.number("idle_rss") / 1048576);
        }
        note("  start-up run %d (%s): klient %.1f ms %.1f MiB, bare %.1f ms %.1f MiB", run + 1,
             platform.c_str(), kPix.empty() ? 0.0 : kPix.back(), kRss.empty() ? 0.0 : kRss.back(),
             bPix.empty() ? 0.0 : bPix.back(), bRss.empty() ? 0.0 : bRss.back());
    }
    const double kp = bench::median(kPix), bp = bench::median(bPix);
    const double kr = bench::median(kRss), br = bench::median(bRss);
    addRow("start-up to first pixels, " + platform + " (ms)", fmt("%.1f", kp),
           fmt("%.1f (bare Qt)", bp), kp / bp, "<= 1.15", kp / bp <= 1.15,
           !kPix.empty() && !bPix.empty());
    addRow("idle resident memory, " + platform + " (MiB)", fmt("%.1f", kr),
           fmt("%.1f (bare Qt)", br), kr / br, "<= 1.15", kr / br <= 1.15,
           !kRss.empty() && !bRss.empty());
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        config.quick = config.quick || std::strcmp(argv[i], "--short") == 0;
    config.bin = bench::option(argc, argv, "--bin", ".");
    config.logs = bench::option(argc, argv, "--logs", "/tmp");
    config.xvfb = bench::option(argc, argv, "--xvfb", "");
    config.only = bench::option(argc, argv, "--only", "");
    // The quick sizes replace the defaults before the first message, which already prints them.
    // With a single run per figure, a median is just that run's value.
    if (config.quick) {
        config.runs = 1;
        config.floodBytes = 64ll << 20;
        config.listItems = 100000;
        config.listSmall = 1000;
        config.costSamples = 300;
        config.stallMs = 500;
        config.echoSamples = 30;
        config.editChars = 2ll << 20;
        config.settingsChars = 1ll << 20;
    }
    // The result is not looked at, as the directory may well exist already. Only the last path
    // component is created.
    mkdir(config.logs.c_str(), 0755);
    // A write to a closed pipe or socket then fails with EPIPE and does not end the runner. An
    // ignored signal stays ignored across exec, so the children inherit this.
    signal(SIGPIPE, SIG_IGN);

    const int64_t started = bench::nowNs();
    note("klient benchmarks: %d run(s) each, flood %s, lists of %s items%s", config.runs,
         sizeName(config.floodBytes).c_str(), countName(config.listItems).c_str(),
         config.xvfb.empty() ? "" : ", start-up also under Xvfb");
    // Commas around both strings make only whole names match: --only flood,list becomes
    // ,flood,list, which contains ,list, but not ,lis,. An empty --only selects every group.
    const auto wanted = [](const char *group) {
        return config.only.empty() ||
               ("," + config.only + ",").find(std::string(",") + group + ",") != std::string::npos;
    };
    if (wanted("flood"))
        floodBenchmarks();
    if (wanted("memory"))
        memoryBenchmarks();
    if (wanted("list"))
        listBenchmarks();
    if (wanted("echo"))
        echoBenchmarks();
    if (wanted("edit"))
        editBenchmarks();
    if (wanted("startup")) {
        startupBenchmarks("offscreen", offscreen);
        // The second pass adds rows of its own under the label Xvfb; the display has to be running
        // already, as nothing here starts one.
        if (!config.xvfb.empty())
            startupBenchmarks("Xvfb", {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + config.xvfb});
    }

    std::printf("\n");
    printTable();
    std::printf("\n%d run(s) per figure, medians; %.0f s in all.%s\n", config.runs,
                double(bench::nowNs() - started) / 1e9,
                failed ? " SOME PROGRAMS FAILED OR LOST DATA: see above." : "");
    return failed ? 1 : 0;
}
