#pragma once

// The benchmark programs run as child processes: a bounded time each, their key=value lines
// read from standard output, their standard error kept in a log of their own.

#include <map>
#include <string>
#include <vector>

struct Outcome
{
    bool ok = false; // exited with 0 in time
    std::map<std::string, std::string> values;

    double number(const std::string &key) const;
    bool has(const std::string &key) const { return values.count(key) > 0; }
};

// Where each program's standard error goes: DIR/<program>.log.
void setLogDirectory(const std::string &directory);
std::string logFor(const std::string &program);

// Starts `argv` with `env` added to the environment, stdin from /dev/null, stdout read as
// key=value lines (or thrown away), stderr appended to the program's log; waits at most
// `timeoutS` seconds and kills it after that. With `spawnTime`, "--spawned-ns T" is added
// last, T read as late before the spawn as can be.
Outcome runChild(std::vector<std::string> argv, const std::vector<std::string> &env, int timeoutS,
                 bool captureStdout = true, bool spawnTime = false);
