// The manifest of an index set: what was indexed and how, written once by
// the indexer and read by korvex update and the queries.
//
//   FORMAT   the format of the set ("3\n"): the layout of the sorted
//            outputs (store/sorted.h), of the line store (store/lines.h)
//            and of the manifest, and the rule of where chunks end, on
//            which an update relies to give what a new index would. A set
//            without it is of format 1 (records as text in chunk files).
//   FILES    the paths of the files indexed, "./" and the path relative to
//            the tree, each ended by a NUL byte, in byte order
//   ROOT     the tree's absolute path
//   HOME     the index directory's absolute path when it was made (an index
//            that has moved since is of the tree around it, if it was inside
//            its tree: see store_tree_dir)
//   STATS    "started SEC NSEC" (when the index was started, on the clock
//            of file times), then a line a file of FILES: its size,
//            modification time (seconds, nanoseconds) and records in DEFS,
//            REFS and SYMS (those whose path up to its first blank is the
//            file's)
//   OPTIONS  the options that chose the files, NUL-ended entries:
//            "exclude=GLOB", "no-symbols", "no-gitignore", "classic",
//            "files-from", "chunk=BYTES" (an average chunk size not the
//            default)
//   COUNTS   the records of each sorted output and the digest of its list
//            (store/sorted.h), "DEFS N DIGEST" a line, the digest in 16
//            hexadecimal digits (0 for an output not made), then "LINES N
//            DIGEST", the files and the digest of the line store's table
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int MANIFEST_FORMAT = 3;

// The sorted outputs of an index, in the order their records are counted.
enum sorted_output { OUTPUT_DEFS, OUTPUT_REFS, OUTPUT_SYMS, OUTPUT_COUNT };
inline constexpr const char *OUTPUT_NAMES[OUTPUT_COUNT] = {"DEFS", "REFS", "SYMS"};
using output_counts = std::array<long long, OUTPUT_COUNT>;

// What says whether a file changed since the last index.
struct manifest_stamp {
    long long size = 0, sec = 0, nsec = 0;
    bool operator==(const manifest_stamp &) const = default;
};

struct manifest_file {
    std::string path;  // "./" and the path
    manifest_stamp stamp;
    output_counts records{};
};

struct manifest_options {
    std::vector<std::string> excludes;
    bool symbols = true;
    bool gitignore = true;
    bool extended = true;
    bool files_from = false;
    size_t chunk_average = 0;  // 0: the default
};

struct manifest {
    std::string root;
    std::string home;
    long long started_sec = 0, started_nsec = 0;
    manifest_options options;
    std::vector<manifest_file> files;  // in byte order of their paths
    output_counts totals{};
    std::array<uint64_t, OUTPUT_COUNT> digests{};
    uint64_t lines_digest = 0;
};

// A chunk size of OPTIONS's "chunk=" form, from 64 bytes to 1 GiB; false
// when TEXT is none.
bool manifest_chunk_bytes(std::string_view text, size_t *bytes);

// Writes the manifest into the set directory DIR; returns the bytes it
// takes. Dies when it cannot.
size_t manifest_write(const std::string &dir, const manifest &m);
// Reads the manifest of the set directory DIR, whose index directory
// INDEX is named in messages, and checks it: FILES in order, a line of
// STATS a file, their records adding up to COUNTS. Dies, asking for
// 'korvex index', when the set does not say how it was made or is damaged.
manifest manifest_read(const std::string &dir, const std::string &index);
// The options the set of DIR was made with (OPTIONS alone, for a query
// that needs no more of the manifest).
manifest_options manifest_read_options(const std::string &dir, const std::string &index);
// The digest of OUTPUT's list in the set of DIR (0: none kept), and of
// the line store's table.
uint64_t manifest_read_digest(const std::string &dir, const std::string &index, sorted_output output);
uint64_t manifest_read_lines_digest(const std::string &dir, const std::string &index);
// Where the set of DIR was made, and for which tree.
struct manifest_place {
    std::string root, home;
};
manifest_place manifest_read_place(const std::string &dir, const std::string &index);
// Dies when the set directory DIR is of another format than this korvex's.
void manifest_check_format(const std::string &dir, const std::string &index);
