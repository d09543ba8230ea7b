// Tag records as the index stores them, one a line: "%-16s %4d %-16s %s\n",
// the name, the line number, the path and the line image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

struct record_fields {
    std::string_view name;
    long line = 0;
    std::string_view path;
    std::string_view text;
};

// The name of the record at LINE (up to its first blank).
std::string_view record_name(std::string_view line);

// The part of a record after its line number and the blank after that: the
// path, its padding and the line image ("" when LINE is no record).
std::string_view record_rest(std::string_view line);

// Whether a path is one of the files indexed.
using record_path_known = std::function<bool(std::string_view path)>;
// Whether a record split so is the record of its path's file.
using record_path_pick = std::function<bool(const record_fields &split)>;

// Splits a record (without its newline) into its fields; false when it is
// not one. The name ends at the first blank and the number follows the
// blanks after it. The path is padded to 16 bytes and followed by one blank,
// but a path may itself hold blanks and the image may begin with them, so
// several splits can fit: the shortest whose path KNOWN accepts wins, else
// the shortest of all. Where the known path found is one that EXTENDED
// says another known path extends (it, a blank and more), the other known
// splits are sought too, and the first that PICK accepts wins.
bool record_parse(std::string_view line, record_fields &fields, const record_path_known &known,
                  const record_path_known &extended = nullptr, const record_path_pick &pick = nullptr);

// A hash of a record's bytes (or of any bytes): where chunks end, and how the
// shard sort tells names apart. Chunk ends stored in an index depend on it,
// so it must not change without a new index format (store/manifest.h).
uint64_t record_hash(std::string_view line);
