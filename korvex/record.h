// Tag records as the index stores them, one a line: "%-16s %4d %-16s %s\n",
// the name, the line number, the path and the line image, in files sorted
// by name (bytes), path and line.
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

// Splits a record (without its newline) into its fields; false when it is
// not one. The name ends at the first blank and the number follows the
// blanks after it. The path is padded to 16 bytes and followed by one blank,
// but a path may itself hold blanks and the image may begin with them, so
// several splits can fit: the shortest whose path is a file of the index
// wins, else the shortest of all (right unless a path holds a blank
// followed by text that could be padding).
bool record_parse(std::string_view line, record_fields &fields);

// In DATA (whole records, sorted by name): the offset of the first record
// whose name is not below NAME, by binary search.
size_t record_lower_bound(const char *data, size_t size, std::string_view name);

// In DATA (whole records in the order of record_compare): the offset of the
// first record that does not sort before LINE, by binary search.
size_t record_lower_bound_line(const char *data, size_t size, std::string_view line);

// The order of the index's files, as the sorter makes it with
// -k1,1 -k3,3 -k2,2n: the first field (the name), the third with the
// blanks before it (the path up to its first blank), the second as a
// number (the line), then the whole lines' bytes with their newlines.
// A and B are lines without their newline; the newline counts as a byte of
// the last field, as the sorter reads it. <0, 0 or >0.
int record_compare(std::string_view a, std::string_view b);

// A record with the ends of its first three fields as the sorter splits
// them (each field begins with the blanks before it; LINE.size() + 1 when
// a field takes the newline), found once for many comparisons.
struct record_keyed {
    std::string_view line;
    size_t first = 0, second = 0, third = 0;
};
record_keyed record_keys(std::string_view line);
// record_compare of two records split before.
int record_compare_keys(const record_keyed &a, const record_keyed &b);
// record_sort_path of a record split before.
std::string_view record_keyed_path(const record_keyed &k);

// The path of a record as the sorter's third key sees it: up to its first
// blank (the whole path unless the path holds one).
std::string_view record_sort_path(std::string_view line);

// In DATA (whole records): the offset of the first record for which PAST
// holds, PAST being false for a prefix of the records and true for the rest.
size_t record_first_past(const char *data, size_t size, const std::function<bool(std::string_view)> &past);

// A hash of a record's bytes (or of any bytes): where chunks end, and how the
// shard sort tells names apart. Chunk ends stored in an index depend on it,
// so it must not change.
uint64_t record_hash(std::string_view line);
