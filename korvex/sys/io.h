// Reading and writing whole buffers through descriptors, and files mapped
// into memory. Interrupted calls are retried after signals_poll (sys/signals.h),
// so that a caught signal ends a long read or write on the main thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Appends everything FD gives to OUT; false (errno set) on a read error.
bool io_read_all(int fd, std::string &out);
// The whole file PATH in OUT; false (errno set) when it cannot be read.
bool io_read_file(const std::string &path, std::string &out);
// Writes SIZE bytes; false (errno set) on a write error.
bool io_write_all(int fd, const char *data, size_t size);
// Makes the file PATH (mode 0644, emptied if it exists) hold DATA; false
// (errno set) when it cannot.
bool io_write_file(const std::string &path, std::string_view data);

// A file mapped read-only, unmapped when the mapping goes.
class io_mapping {
public:
    io_mapping() = default;
    io_mapping(const io_mapping &) = delete;
    io_mapping &operator=(const io_mapping &) = delete;
    io_mapping(io_mapping &&other) noexcept { *this = std::move(other); }
    io_mapping &operator=(io_mapping &&other) noexcept;
    ~io_mapping() { reset(); }

    const char *data() const { return data_; }
    size_t size() const { return size_; }
    std::string_view bytes() const { return {data_, size_}; }
    // Whether a file was found (an empty one maps nothing).
    bool present() const { return present_; }
    void reset();

private:
    friend bool io_map_file(const std::string &, io_mapping &, int);
    const char *data_ = nullptr;
    size_t size_ = 0;
    bool present_ = false;
};

enum : int {
    IO_MAP_PRIVATE = 1,    // changes to the file after mapping may not show
    IO_MAP_POPULATE = 2,   // every page read at once
    IO_MAP_MISSING_OK = 4  // a file that does not exist maps as not present
};
// Maps the file PATH whole into MAP; false (errno set) when it cannot be
// opened or mapped, but for a missing file under IO_MAP_MISSING_OK.
bool io_map_file(const std::string &path, io_mapping &map, int flags = 0);

// Asks for huge pages for the whole 2 MiB pages within SIZE bytes at DATA,
// memory about to be filled (a reserved buffer of a shard, say): one fault
// per 2 MiB instead of one per 4 KiB, which on a virtual machine costs more
// than the copying itself. A hint: nothing changes where the system says no.
void io_huge(const void *data, size_t size);
