// The order of the index's sorted files, as the sorter makes it with
// -k1,1 -k3,3 -k2,2n: the first field (the name), the third with the
// blanks before it (the path up to its first blank), the second as a
// number (the line), then the whole lines' bytes with their newlines; and
// binary searches over whole records in that order.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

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

// The path of a record as the sorter's third key sees it: up to its first
// blank (the whole path unless the path holds one).
std::string_view record_keyed_path(const record_keyed &k);
std::string_view record_sort_path(std::string_view line);

// In DATA (whole records, sorted by name): the offset of the first record
// whose name is not below NAME.
size_t record_lower_bound(const char *data, size_t size, std::string_view name);
// In DATA (whole records in the order of record_compare): the offset of the
// first record that does not sort before LINE.
size_t record_lower_bound_line(const char *data, size_t size, std::string_view line);
// In DATA (whole records): the offset of the first record for which PAST
// holds, PAST being false for a prefix of the records and true for the rest.
size_t record_first_past(const char *data, size_t size, const std::function<bool(std::string_view)> &past);
