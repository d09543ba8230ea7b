// Tag records as the index stores them, one a line: "%-16s %4d %-16s %s\n",
// the name, the line number, the path and the line image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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

// What the index keeps of a record besides its text: its file (by rank in
// FILES), its kind (a tag_kind, for definitions) and flags.
struct record_meta {
    uint32_t rank = 0;
    uint8_t kind = 0;
    uint8_t flags = 0;
};
// The record's image is not its file's line (the parser gave another, or
// the file changed under it): the index keeps the image with the record.
inline constexpr uint8_t RECORD_OWN_IMAGE = 1;
// The record is not a name, a number, its file's path and an image as the
// parser formats them: the index keeps its whole line.
inline constexpr uint8_t RECORD_RAW = 2;

// Appends the head of a record as the parser formats it, "%-16s %4ld %-16s "
// (name, line number and path, each padded, and the blank before the image).
void record_head(std::string &out, std::string_view name, long line, std::string_view path);
// The line number of the record LINE (after its name), or -1.
long record_number(std::string_view line);

// A hash of a record's bytes (or of any bytes): where chunks end, and how the
// shard sort tells names apart. Chunk ends stored in an index depend on it,
// so it must not change without a new index format (store/manifest.h).
uint64_t record_hash(std::string_view line);
