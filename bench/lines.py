#!/usr/bin/env python3
"""Measures korvex's line store over a corpus: for each block size (and zstd
level) the size of the store against the text, the processor time to
compress and to decompress it all, and the time of lookups of random lines
as a query makes them (the store opened anew, then one line in each of
--files random files, in the order of the files; and --lines lines spread
over those files), in interleaved rounds with the order of the stores
rotating, medians reported.

    bench/lines.py [--build build] [--corpus linux-c | --list FILE]
                   [--blocks 2048,4096,8192,16384] [--levels 3] [--rounds 15]

The stores are written to a temporary directory (--dir to choose where) and
removed at the end. A small driver is compiled against the build's
libkorvex_core.a; the corpus's files are read once into memory. Lookups
find the files in the page cache (they were just written): a query's first
run after a while also waits for the disk."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

DRIVER = r'''
#include "korvex/store/lines.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

static double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static double wall_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// usage: driver LIST OUTDIR ROUNDS FILES LINES BLOCK:LEVEL...
int main(int argc, char **argv)
{
    std::vector<std::string> texts;
    std::ifstream list(argv[1]);
    for (std::string path; std::getline(list, path);) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        texts.push_back(s.str());
    }
    std::string out = argv[2];
    int rounds = std::atoi(argv[3]);
    size_t files = std::strtoul(argv[4], nullptr, 10), lines = std::strtoul(argv[5], nullptr, 10);
    std::vector<std::string> stores;
    for (int a = 6; a < argc; ++a) {
        size_t block = std::strtoul(argv[a], nullptr, 10);
        int level = std::atoi(std::strchr(argv[a], ':') + 1);
        std::string dir = out + "/" + argv[a];
        mkdir(dir.c_str(), 0755);
        double start = cpu_seconds();
        uint64_t text = 0, blocks = 0;
        lines_writer w;
        lines_begin(w, dir);
        for (const std::string &t : texts) {
            lines_piece p = lines_compress(t, block, level);
            for (const lines_block &b : p.blocks)
                text += b.text_size;
            blocks += p.blocks.size();
            lines_put(w, std::move(p));
        }
        lines_end(w);
        double compress = cpu_seconds() - start;
        start = cpu_seconds();
        lines_file f = lines_open(dir);
        std::string whole;
        uint64_t back = 0;
        for (size_t r = 0; r < texts.size(); ++r) {
            lines_text(f, r, whole);
            back += whole.size();
        }
        double decompress = cpu_seconds() - start;
        struct stat data, index;
        stat((dir + "/LINES").c_str(), &data);
        stat((dir + "/LINES.index").c_str(), &index);
        std::printf("store %s %llu %llu %lld %lld %llu %.3f %.3f\n", argv[a], (unsigned long long)text,
                    (unsigned long long)back, (long long)data.st_size, (long long)index.st_size,
                    (unsigned long long)blocks, compress, decompress);
        std::fflush(stdout);
        stores.push_back(argv[a]);
    }
    std::mt19937_64 rng(1);
    std::vector<size_t> nonempty;
    {
        lines_file f = lines_open(out + "/" + stores[0]);
        for (size_t r = 0; r < texts.size(); ++r)
            if (lines_count(f, r) > 0)
                nonempty.push_back(r);
    }
    for (int round = 0; round < rounds; ++round) {
        // The same files and lines for every store in a round.
        std::shuffle(nonempty.begin(), nonempty.end(), rng);
        std::vector<size_t> picked(nonempty.begin(), nonempty.begin() + std::min(files, nonempty.size()));
        std::sort(picked.begin(), picked.end());
        std::vector<std::pair<size_t, double>> one, many;  // rank, where in the file (0..1)
        std::uniform_real_distribution<double> where(0, 1);
        for (size_t r : picked)
            one.push_back({r, where(rng)});
        many = one;
        for (size_t k = picked.size(); k < lines; ++k)
            many.push_back({picked[rng() % picked.size()], where(rng)});
        std::sort(many.begin(), many.end());
        for (size_t s = 0; s < stores.size(); ++s) {
            const std::string &name = stores[(s + round) % stores.size()];
            for (auto *set : {&one, &many}) {
                double start = wall_ms(), cpu = cpu_seconds();
                lines_file f = lines_open(out + "/" + name);
                size_t bytes = 0;
                for (auto [rank, at] : *set) {
                    long n = 1 + static_cast<long>(at * lines_count(f, rank));
                    std::string_view line;
                    lines_line(f, rank, n, line);
                    bytes += line.size();
                }
                std::printf("lookup %s %s %zu %.3f %.3f %zu\n", name.c_str(), set == &one ? "one" : "many",
                            set->size(), wall_ms() - start, (cpu_seconds() - cpu) * 1000, bytes);
            }
        }
    }
}
'''


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--corpus", default="linux-c")
    ap.add_argument("--list", help="a file of paths, one a line (instead of --corpus)")
    ap.add_argument("--blocks", default="2048,4096,8192,16384")
    ap.add_argument("--levels", default="3")
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--files", type=int, default=2600)
    ap.add_argument("--lines", type=int, default=4800)
    ap.add_argument("--dir", default=None)
    args = ap.parse_args()

    library = os.path.join(args.build, "korvex.dir", "libkorvex_core.a")
    if not os.path.exists(library):
        sys.exit(f"lines.py: no {library}: build first (cmake --build {args.build})")
    work = tempfile.mkdtemp(prefix="korvex-lines-bench.", dir=args.dir)
    try:
        paths = os.path.join(work, "list")
        if args.list:
            shutil.copyfile(args.list, paths)
        else:
            with open(paths, "wb") as out:
                subprocess.run([os.path.join(ROOT, "tools", "corpus.sh"), args.corpus], stdout=out, check=True)
        source, driver = os.path.join(work, "driver.cpp"), os.path.join(work, "driver")
        with open(source, "w") as out:
            out.write(DRIVER)
        subprocess.run(["g++", "-std=c++20", "-O2", "-I", ROOT, "-I", os.path.join(args.build, "generated"),
                        source, library, "-lzstd", "-pthread", "-o", driver], check=True)
        configs = [f"{b}:{lv}" for lv in args.levels.split(",") for b in args.blocks.split(",")]
        stores = os.path.join(work, "stores")
        os.mkdir(stores)
        run = subprocess.run([driver, paths, stores, str(args.rounds), str(args.files), str(args.lines), *configs],
                             stdout=subprocess.PIPE, text=True, check=True)
        report(run.stdout, configs)
    finally:
        shutil.rmtree(work)


def report(output, configs):
    sizes, times = {}, {}
    for line in output.splitlines():
        f = line.split()
        if f[0] == "store":
            sizes[f[1]] = f[2:]
        else:
            times.setdefault((f[1], f[2]), []).append((int(f[3]), float(f[4]), float(f[5])))
    print("per store: text and store (LINES and LINES.index) in MB, their ratio, blocks, processor time to")
    print("compress and to decompress all (MB of text a second); lookups: median ms (wall, processor) of")
    print("one line in each of N files, and of M lines over those files (and the least processor time of a")
    print("round, the nearest to a quiet machine); lookups a second (processor, median)")
    for c in configs:
        text, back, data, index, blocks, comp, decomp = sizes[c]
        if text != back:
            print(f"{c}: lines_text gave {back} bytes of {text}", file=sys.stderr)
        text, data, index = int(text), int(data), int(index)
        one, many = times[(c, "one")], times[(c, "many")]
        wall, cpu = statistics.median(t[1] for t in one), statistics.median(t[2] for t in one)
        mwall, mcpu = statistics.median(t[1] for t in many), statistics.median(t[2] for t in many)
        low, mlow = min(t[2] for t in one), min(t[2] for t in many)
        print(f"{c:>8}  text {text / 1e6:.1f}  store {(data + index) / 1e6:.1f} (index {index / 1e6:.1f})"
              f"  ratio {text / (data + index):.2f}  blocks {int(blocks)}"
              f"  compress {text / 1e6 / float(comp):.0f}/s  decompress {text / 1e6 / float(decomp):.0f}/s")
        print(f"{'':>8}  {one[0][0]} lines in as many files: {wall:.2f} ms wall, {cpu:.2f} ms processor"
              f" (least {low:.2f}; {one[0][0] / cpu * 1000:.0f} lookups/s);  {many[0][0]} lines:"
              f" {mwall:.2f} ms wall, {mcpu:.2f} ms processor (least {mlow:.2f})")


if __name__ == "__main__":
    main()
