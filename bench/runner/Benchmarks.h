#pragma once

// The benchmarks themselves: each group runs klient and its baselines alternately, notes every
// run and adds its rows to the table.

#include <string>
#include <vector>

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
    long long editChars = 20ll << 20;
    long long settingsChars = 8ll << 20;
    long long copyBytes = 256ll << 20; // the stream "Копировать всё" copies
    std::string only;                  // comma-separated groups to run, for profiling one of them
};

extern Config config;
// Set when a program failed or lost data.
extern bool failed;
extern const std::vector<std::string> offscreen;

// Cold: each program starts after the memory has been idle ColdWaitS seconds; warm: at once.
enum class MemoryState { Cold, Warm };
constexpr unsigned ColdWaitS = 8;

void floodBenchmarks(MemoryState state);
void memoryBenchmarks();
void listBenchmarks();
void copyBenchmarks();
void echoBenchmarks();
void editBenchmarks();
void startupBenchmarks(const std::string &platform, const std::vector<std::string> &env);
