// Runs every benchmark program, klient and its baselines alternating, several times each, and
// prints one table of medians against the goals. Figures are reported, never judged: the exit
// code is non-zero only when a program failed or data was lost.
//
//   klient-bench-runner --bin DIR [--short] [--logs DIR] [--xvfb DISPLAY]
//                       [--only flood,memory,list,copy,echo,edit,startup] [--runs N]

#include "BenchUtil.h"
#include "Benchmarks.h"
#include "ChildProcess.h"
#include "Note.h"
#include "Table.h"

#include <signal.h>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        config.quick = config.quick || std::strcmp(argv[i], "--short") == 0;
    config.bin = bench::option(argc, argv, "--bin", ".");
    config.logs = bench::option(argc, argv, "--logs", "/tmp");
    config.xvfb = bench::option(argc, argv, "--xvfb", "");
    config.only = bench::option(argc, argv, "--only", "");
    const long long runs = bench::optionInt(argc, argv, "--runs", 0);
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
        config.copyBytes = 16ll << 20;
    }
    if (runs > 0)
        config.runs = int(runs);
    mkdir(config.logs.c_str(), 0755);
    setLogDirectory(config.logs);
    signal(SIGPIPE, SIG_IGN);

    const int64_t started = bench::nowNs();
    note("klient benchmarks: %d run(s) each, flood %s, lists of %s items%s", config.runs,
         sizeName(config.floodBytes).c_str(), countName(config.listItems).c_str(),
         config.xvfb.empty() ? "" : ", start-up also under Xvfb");
    const auto wanted = [](const char *group) {
        return config.only.empty() ||
               ("," + config.only + ",").find(std::string(",") + group + ",") != std::string::npos;
    };
    // The short run cannot afford the waits: its flood is warm, and says so.
    if (wanted("flood") && !config.quick)
        floodBenchmarks(MemoryState::Cold);
    if (wanted("flood"))
        floodBenchmarks(MemoryState::Warm);
    if (wanted("memory"))
        memoryBenchmarks();
    if (wanted("list"))
        listBenchmarks();
    if (wanted("copy"))
        copyBenchmarks();
    if (wanted("echo"))
        echoBenchmarks();
    if (wanted("edit"))
        editBenchmarks();
    if (wanted("startup")) {
        startupBenchmarks("offscreen", offscreen);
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
