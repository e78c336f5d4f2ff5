/*
 * Runs separate benchmark programs as child processes, collects the figures they report and turns
 * the medians into rows of a results table. Each benchmark follows the same path: start a child,
 * reject a failed run, store its numbers in vectors, print a note for that run, then after the
 * last run compare medians with a reference or a fixed limit. Sizes, run counts and the program
 * directory come from the shared config, which must be filled in before a benchmark is called. A
 * rejected run sets the shared failed flag and adds no sample, while the remaining runs go on.
 */
#include "Benchmarks.h"

#include "BenchUtil.h"
#include "ChildProcess.h"
#include "FloodServer.h"
#include "Note.h"
#include "Table.h"

#include <algorithm>
#include <map>
#include <unistd.h>

// Read when a benchmark starts its children and again when it builds row labels, so it must not
// change while one is running.
Config config;
// Set on a rejected run and not cleared by the benchmarks, so one bad run still shows after later
// ones succeed.
bool failed = false;
// Extra environment for the Qt children that are measured without a display: Qt's offscreen
// platform plugin renders to memory, so no window system is needed.
const std::vector<std::string> offscreen{"QT_QPA_PLATFORM=offscreen"};

namespace {

// Joins with a slash, so config.bin needs no trailing one.
std::string program(const char *name)
{
    return config.bin + "/" + name;
}

// "command -v" is built into the shell, hence the sh -c. It exits with an error when the name
// isn't found, which makes ok false.
bool haveNc()
{
    return runChild({"sh", "-c", "command -v nc"}, {}, 10, false).ok;
}

// Memory that has been idle for a few seconds goes back to the host (free page reporting),
// so a program that takes much of it fresh pays for faulting it in again: "cold", as on a
// user's machine. "Warm" runs follow the previous program at once and find it still there.
const char *stateName(MemoryState state)
{
    return state == MemoryState::Cold ? "cold" : "warm";
}

// Blocks before a cold measurement long enough for idle memory to be handed back; a warm one goes
// ahead at once. Call it directly before the work to be measured, since anything run in between
// would warm the memory again.
void settle(MemoryState state)
{
    if (state == MemoryState::Cold)
        sleep(ColdWaitS);
}

} // namespace

// Times how long each of four receivers takes to drain the same number of bytes from a fresh local
// server. The memory state decides whether each run starts after a wait, and it is part of every
// row's label, so cold and warm results stay apart.
void floodBenchmarks(MemoryState state)
{
    // Looked up once, before the loop: without nc the other three receivers are still measured,
    // and its absence is not counted as a failure.
    const bool nc = haveNc();
    if (!nc)
        note("nc not found (apt-get install netcat-openbsd): its row is left out");
    const std::string bytes = std::to_string(config.floodBytes);
    const char *memory = stateName(state);
    // Keyed by client name. A client without a good run gets an empty vector on first lookup
    // through operator[], which the emptiness checks further down rely on.
    std::map<std::string, std::vector<double>> seconds;
    std::vector<double> perByte, gap;
    const char *clients[] = {"klient", "nc", "bare", "keep"};
    for (int run = 0; run < config.runs; ++run) {
        for (int k = 0; k < 4; ++k) {
            // Rotates the starting client so that none keeps the same place in the order. Run 0
            // goes klient, nc, bare, keep; run 1 goes nc, bare, keep, klient; run 4 starts with
            // klient again.
            const std::string client = clients[(run + k) % 4];
            if (client == "nc" && !nc)
                continue;
            // Waits before the server exists, so the pause cannot count towards the transfer time.
            settle(state);
            // A new server for each client gives each one a full transfer of its own. It has to be
            // built before the child starts because the child needs its port.
            FloodServer server(config.floodBytes);
            const std::string port = std::to_string(server.port());
            Outcome out;
            if (client == "klient")
                out = runChild({program("klient-bench-flood"), "--port", port, "--bytes", bytes},
                               offscreen, 900);
            else if (client == "nc")
                out = runChild({"nc", "127.0.0.1", port}, {}, 900, false);
            else if (client == "bare")
                out = runChild({program("bench-bare-recv"), "--port", port, "--bytes", bytes}, {},
                               900);
            else
                out = runChild({program("bench-keep-recv"), "--port", port, "--bytes", bytes}, {},
                               900);
            // The time is taken from the server, not the client, so nc, which reports no figures,
            // is measured the same way as the others. A negative result counts as a failed run.
            const double s = server.result();
            // nc cannot confirm what it received, so it is exempt; the other three must report
            // verified as 1, or their time is thrown away however good it is.
            const bool kept = client == "nc" || out.number("verified") == 1;
            if (!out.ok || s < 0 || !kept) {
                note("  flood run %d (%s), %s: failed%s", run + 1, memory, client.c_str(),
                     kept ? "" : " (data lost)");
                failed = true;
                continue;
            }
            seconds[client].push_back(s);
            // Only klient reports memory and timer gaps. Both vectors grow together with its entry
            // in seconds, so they hold one value per good klient run.
            if (client == "klient") {
                perByte.push_back(out.number("rss_per_byte"));
                gap.push_back(out.number("max_gap_ms"));
                note("  flood run %d (%s), klient: %.3f s, %s items, %.3f resident B/B, max gap "
                     "%.2f ms, checksum %s ok; GUI thread busy %.3f s, read handler %.3f s in all "
                     "(longest %.1f ms), %s list paints %.3f s (longest %.1f ms)",
                     run + 1, memory, s, out.values["items"].c_str(), perByte.back(), gap.back(),
                     out.values["checksum"].c_str(), out.number("gui_cpu_s"),
                     out.number("read_total_s"), out.number("read_max_ms"),
                     out.values["paints"].c_str(), out.number("paint_total_s"),
                     out.number("paint_max_ms"));
            } else {
                note("  flood run %d (%s), %s: %.3f s", run + 1, memory, client.c_str(), s);
            }
        }
    }
    // Prints median and range for one client. The early return matters: min_element on an empty
    // vector gives end(), which must not be dereferenced.
    const auto spread = [&](const std::string &client) {
        const std::vector<double> &v = seconds[client];
        if (v.empty())
            return;
        note("  flood (%s), %s: median %.3f s, %.3f..%.3f s over %zu runs", memory, client.c_str(),
             bench::median(v), *std::min_element(v.begin(), v.end()),
             *std::max_element(v.begin(), v.end()), v.size());
    };
    for (const char *client : clients)
        spread(client);
    const std::string what =
        "flood " + sizeName(config.floodBytes) + ", " + memory + ", accept->close (s)";
    // From here k is klient's median time, no longer the loop index. The other three are the
    // references it is divided by.
    const double k = bench::median(seconds["klient"]), n = bench::median(seconds["nc"]),
                 b = bench::median(seconds["bare"]), p = bench::median(seconds["keep"]);
    // A row needs samples on both sides, so its last argument combines this with a check on the
    // reference. With nc missing, only the nc row is affected.
    const bool haveK = !seconds["klient"].empty();
    // Keeping every byte costs what the keep-every-byte receiver pays: klient is held to it, and
    // to be no slower than nc, which keeps nothing.
    addRow(what + " vs keep-every-byte receiver", fmt("%.3f", k), fmt("%.3f", p), k / p, "<= 1.05",
           k / p <= 1.05, haveK && !seconds["keep"].empty());
    addRow(what + " vs nc", fmt("%.3f", k), fmt("%.3f", n), k / n, "<= 1.00", k / n <= 1.0,
           haveK && !seconds["nc"].empty());
    // The discard loop is the loosest of the three comparisons: klient at 1.25 s against 1.00 s
    // gives 1.25 and passes here, but would miss the 1.05 limit against the receiver that keeps
    // its bytes.
    addRow(what + " vs bare discard loop", fmt("%.3f", k), fmt("%.3f", b), k / b, "<= 1.30",
           k / b <= 1.3, haveK && !seconds["bare"].empty());
    const double pb = bench::median(perByte);
    // The reference is one resident byte per received byte, so the median is already the ratio. A
    // value of 1.08 means 8% overhead and passes.
    addRow(std::string("flood (") + memory + "): resident bytes per received byte", fmt("%.3f", pb),
           "1.000 (the bytes)", pb, "<= 1.10", pb <= 1.1, !perByte.empty());
    const double g = bench::median(gap);
    // The ratio is the share of a 16 ms frame: a median gap of 8 ms gives 0.50. The verdict uses
    // the gap itself.
    addRow(std::string("flood (") + memory + "): max gap of a 1 ms timer (ms)", fmt("%.2f", g),
           "16 (a frame)", g / 16, "<= 16 ms", g <= 16, !gap.empty());
    // The row above judges the median, which can hide a single long stall, so the worst run is
    // printed as well.
    if (!gap.empty())
        note("  flood (%s): worst max gap over the runs %.2f ms", memory,
             *std::max_element(gap.begin(), gap.end()));
}

// Compares the resident memory per item of klient's list with that of a plain vector of strings
// holding the same number of items.
void memoryBenchmarks()
{
    const std::string items = std::to_string(config.listItems);
    std::vector<double> klient, plain;
    for (int run = 0; run < config.runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            // Swaps the order on each run: klient goes first in run 0, the vector program first in
            // run 1.
            if ((run + k) % 2 == 0) {
                const Outcome out =
                    runChild({program("klient-bench-list"), "--mode", "memory", "--items", items},
                             offscreen, 600);
                // The child must report exactly the requested item count, because a per-item
                // figure from a shorter list would not be comparable.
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
        // Shows the latest good figure of each program, so after a rejected run it repeats the
        // earlier one, or 0.0 if there is none yet.
        note("  memory run %d: klient %.1f B/item, vector<string> %.1f B/item", run + 1,
             klient.empty() ? 0.0 : klient.back(), plain.empty() ? 0.0 : plain.back());
    }
    const double k = bench::median(klient), p = bench::median(plain);
    // The 40 bytes of text are split off to show the overhead: 58.5 B/item prints as "40+18.5".
    // The verdict is the absolute limit of 64, that is 40+24; the ratio to the vector is shown but
    // does not decide.
    addRow("resident bytes per 40-byte item, " + countName(config.listItems) + " items",
           fmt("40+%.1f", k - 40), fmt("40+%.1f (vector<string>)", p - 40), k / p, "<= 40+24",
           k <= 64, !klient.empty() && !plain.empty());
}

// Checks that adding to a long list costs about as much as adding to a short one, and that
// scrolling a long list doesn't hold up the event loop.
void listBenchmarks()
{
    std::vector<double> small, large, gap;
    for (int run = 0; run < config.runs; ++run) {
        // One child measures both list sizes, so the small and large figures of a run come from
        // the same process and can be divided fairly.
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
        // The three vectors are filled together, past the failure check, so if one has samples
        // they all have. The rows below test just one of them.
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
    // Tests growth, not speed: 0.30 ms at the large size against 0.25 ms at the small one gives
    // 1.20 and passes. A cost proportional to length would fail by a wide margin when the sizes
    // are far apart.
    addRow("append+paint at " + countName(config.listItems) + " vs at " +
               countName(config.listSmall) + " items (ms)",
           fmt("%.4f", l), fmt("%.4f", s), l / s, "<= 1.50", l / s <= 1.5, !small.empty());
    // The absolute counterpart of the row above, since a cost can stay flat with length and still
    // be too high.
    addRow("append+paint at " + countName(config.listItems) + " items (ms)", fmt("%.4f", l),
           "2 (limit)", l / 2, "<= 2 ms", l <= 2, !large.empty());
}

// Measures copying the whole log, once for many short items and once for a continuous stream. Its
// rows have no limit, so they inform without passing or failing.
void copyBenchmarks()
{
    // One kind of content to copy. The name goes into the report, and the other three fields
    // become the child's arguments, so sizeOption must match the unit that size is counted in.
    struct Load
    {
        std::string name, load, sizeOption, size;
    };
    const Load loads[] = {
        {countName(config.listItems) + " 40-byte items", "items", "--items",
         std::to_string(config.listItems)},
        {"a " + sizeName(config.copyBytes) + " stream", "stream", "--bytes",
         std::to_string(config.copyBytes)},
    };
    for (const Load &load : loads) {
        std::vector<double> copy, once, copyBeyond, onceBeyond;
        for (int run = 0; run < config.runs; ++run) {
            const Outcome out = runChild({program("klient-bench-list"), "--mode", "copy", "--load",
                                          load.load, load.sizeOption, load.size},
                                         offscreen, 600);
            // A run that finished but didn't verify its text is rejected too; the note tells the
            // two cases apart by "characters lost".
            if (!out.ok || out.number("verified") != 1) {
                note("  copy run %d (%s): failed%s", run + 1, load.name.c_str(),
                     out.ok ? " (characters lost)" : "");
                failed = true;
                continue;
            }
            copy.push_back(out.number("copy_ms"));
            once.push_back(out.number("once_ms"));
            copyBeyond.push_back(out.number("copy_beyond_bytes"));
            onceBeyond.push_back(out.number("once_beyond_bytes"));
            note("  copy run %d (%s): %.1f ms, the bytes copied once %.1f ms; beyond the copy "
                 "%.0f and %.0f bytes",
                 run + 1, load.name.c_str(), copy.back(), once.back(), copyBeyond.back(),
                 onceBeyond.back());
        }
        const double c = bench::median(copy), o = bench::median(once);
        addUngoaledRow("\"Копировать всё\" of " + load.name + " (ms)", fmt("%.1f", c),
                       fmt("%.1f (the bytes copied once)", o), c / o, !copy.empty());
        // Extra memory left after the copy, set against the same figure for a single plain copy.
        // That reference can be zero or less, in which case the ratio is given as 0 instead of
        // being divided.
        const double cb = bench::median(copyBeyond), ob = bench::median(onceBeyond);
        addUngoaledRow("\"Копировать всё\" of " + load.name +
                           ": resident bytes beyond the clipboard's copy",
                       fmt("%.0f", cb), fmt("%.0f (beyond the bytes copied once)", ob),
                       ob > 0 ? cb / ob : 0, !copy.empty());
    }
}

// Measures the delay from a click to the echoed item and to its painting, with a bare socket round
// trip from the same child as the reference.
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
    // The limit is a fixed allowance on top of the round trip, not a factor. With a 40 us round
    // trip, 130 us passes because it is under 140, although the printed ratio is 3.25.
    addRow("echo 32 B: click -> item (us)", fmt("%.1f", i), fmt("%.1f (round trip)", r), i / r,
           "<= base+100 us", i <= r + 100, !item.empty());
    addRow("echo 32 B: click -> painted (ms)", fmt("%.2f", p), "16 (a frame)", p / 16, "<= 16 ms",
           p <= 16, !paint.empty());
}

// Measures editing a very long input line: paste, typing, cursor moves, sending, memory, and
// opening the settings with a long line of their own size.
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
    // The eight vectors grow together after the failure check, so one test covers every row below.
    const bool valid = !paste.empty();
    // Shifting by 20 divides by 1048576 and drops the remainder: 16777216 characters are labelled
    // "16 Mi-char line".
    const std::string line = std::to_string(config.editChars >> 20) + " Mi-char line";
    const double p = bench::median(paste), c = bench::median(copy);
    // The bare copy can't be avoided, so only the time beyond it is judged. A 50 ms paste with a
    // 40 ms copy leaves 10 ms, a ratio of 0.625 to one frame. The medians are subtracted, not the
    // pairs of single runs.
    addRow("input line " + line + ": paste beyond the copy (ms)", fmt("%.1f", p - c),
           fmt("%.1f (the copy)", c), (p - c) / 16, "<= 16 ms", p - c <= 16, valid);
    // Each sample is already the longest keystroke or move of its run, so these are medians of
    // maxima.
    const double t = bench::median(typing), m = bench::median(moving);
    addRow("input line " + line + ": longest keystroke (ms)", fmt("%.2f", t), "16 (a frame)",
           t / 16, "<= 16 ms", t <= 16, valid);
    addRow("input line " + line + ": longest cursor move (ms)", fmt("%.2f", m), "16 (a frame)",
           m / 16, "<= 16 ms", m <= 16, valid);
    const double s = bench::median(send), v = bench::median(convert);
    // Same reasoning as for paste, with the conversion of the text to bytes as the part that is
    // not held against klient.
    addRow("input line " + line + ": send beyond the copy (ms)", fmt("%.1f", s - v),
           fmt("%.1f (to bytes)", v), (s - v) / 16, "<= 16 ms", s - v <= 16, valid);
    const double r = bench::median(perChar);
    // A UTF-16 code unit takes 2 bytes, so the limit of 4 leaves room for one more copy of the
    // text: 3.0 B/char gives a ratio of 1.5 and passes.
    addRow("input line: resident bytes per character", fmt("%.2f", r), "2 (UTF-16)", r / 2, "<= 4",
           r <= 4, valid);
    const double o = bench::median(settings);
    addRow("\"Настройка\" opens, " + sizeName(config.settingsChars) + " line (ms)", fmt("%.1f", o),
           "500 (limit)", o / 500, "<= 500 ms", o <= 500, valid);
}

// Compares klient's start with that of a bare Qt program. The platform is used only as a label;
// what the children see is decided by env, so the caller must keep the two in step.
void startupBenchmarks(const std::string &platform, const std::vector<std::string> &env)
{
    std::vector<double> kPix, bPix, kRss, bRss;
    // One unmeasured start each first, so neither pays alone for a cold file cache.
    runChild({program("klient-bench-startup")}, env, 60, true, true);
    // The results of these first starts are dropped, so a failure here does not set the failed
    // flag.
    runChild({program("bench-startup-bare")}, env, 60, true, true);
    for (int run = 0; run < config.runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            // One flag picks the program and, further down, the vectors its figures go to, so the
            // two can't get mixed up. The order swaps on each run.
            const bool klient = (run + k) % 2 == 0;
            const Outcome out =
                runChild({program(klient ? "klient-bench-startup" : "bench-startup-bare")}, env, 60,
                         true, true);
            // Both keys must be present before either is stored, which keeps the time and memory
            // samples of a program equal in number. The memory figure is then converted from bytes
            // to MiB.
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
    // Both rows are judged relative to the bare program, so the machine's own speed largely
    // cancels out: 210 ms against 200 ms gives 1.05 and passes.
    addRow("start-up to first pixels, " + platform + " (ms)", fmt("%.1f", kp),
           fmt("%.1f (bare Qt)", bp), kp / bp, "<= 1.10", kp / bp <= 1.10,
           !kPix.empty() && !bPix.empty());
    addRow("idle resident memory, " + platform + " (MiB)", fmt("%.1f", kr),
           fmt("%.1f (bare Qt)", br), kr / br, "<= 1.03", kr / br <= 1.03,
           !kRss.empty() && !bRss.empty());
}
