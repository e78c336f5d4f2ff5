/*
 * Collects result rows as finished text and prints them as aligned columns in the order they were
 * added. Printing takes two passes: the first finds each column's width, the second pads to it.
 * The name helpers at the end shorten round sizes and counts for labels.
 */
#include "Table.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::vector<Row> table;

} // namespace

// A row that is not valid keeps its metric and goal, so the table still shows what was tried.
void addRow(std::string metric, std::string klient, std::string baseline, double ratio,
            std::string goal, bool met, bool valid)
{
    table.push_back({std::move(metric), valid ? std::move(klient) : "n/a",
                     valid ? std::move(baseline) : "n/a", valid ? fmt("%.2f", ratio) : "n/a",
                     std::move(goal), valid ? (met ? "yes" : "NO") : "n/a"});
}

void addUngoaledRow(std::string metric, std::string klient, std::string baseline, double ratio,
                    bool valid)
{
    addRow(std::move(metric), std::move(klient), std::move(baseline), ratio, "—", false, valid);
    // addRow() would have left "NO" or "n/a" here; the row just added is the last one.
    table.back().met = "—";
}

void printTable()
{
    Row head{"metric", "klient", "baseline", "ratio", "goal", "met?"};
    size_t w[6] = {};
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
            // The subtraction cannot wrap below zero, since widen() has seen the heading and every
            // row before any is printed.
            line += (i ? " | " : "") + *cells[i] + std::string(w[i] - chars, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    };
    print(head);
    std::string rule;
    // "-+-" is as wide as " | ", so the crosses fall under the bars.
    for (int i = 0; i < 6; ++i)
        rule += (i ? "-+-" : "") + std::string(w[i], '-');
    std::printf("%s\n", rule.c_str());
    for (const Row &r : table)
        print(r);
}

std::string sizeName(long long bytes)
{
    // Only whole GiB are named so: 1 << 30 gives "1 GiB", 1.5 GiB gives "1536 MiB". Below that the
    // shift rounds down.
    if (bytes >= (1ll << 30) && bytes % (1ll << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    return std::to_string(bytes >> 20) + " MiB";
}

std::string countName(long long n)
{
    int e = 0;
    long long m = n;
    // Strips trailing zeros: 1000000 ends as m = 1, e = 6 and gives "1e6", while 200000 ends as m
    // = 2 and is written out. Zero never enters the loop and gives "0".
    while (m >= 10 && m % 10 == 0) {
        m /= 10;
        ++e;
    }
    return m == 1 ? "1e" + std::to_string(e) : std::to_string(n);
}
