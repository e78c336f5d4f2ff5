#pragma once

// The one table the runner prints at the end: a row per figure, klient against its baseline,
// the ratio and the goal. Figures are reported, never judged by the exit code.

#include "BenchCommon.h"

#include <string>

struct Row
{
    std::string metric, klient, baseline, ratio, goal, met;
};

// A row; when not `valid` (a run failed) its figures show as n/a.
void addRow(std::string metric, std::string klient, std::string baseline, double ratio,
            std::string goal, bool met, bool valid = true);
// A row that sets no goal: its goal and "met?" read "—".
void addUngoaledRow(std::string metric, std::string klient, std::string baseline, double ratio,
                    bool valid = true);
void printTable();

using bench::fmt;
std::string sizeName(long long bytes);
std::string countName(long long n);
