/*
 * Builds the names table in an anonymous memory file, kept in one file-global state. defined_begin
 * reserves a zeroed header. defined_add appends each name with a NUL and records its hash and
 * offset, writing out about a megabyte at a time. defined_seal pads the names, appends an
 * open-addressed slot array, writes the header at offset 0 and seals the file. Any failure drops
 * the whole table and leaves defined_path empty.
 */
#include "korvex/indexer/defined.h"

#include "kdefs/names_table.h"
#include "korvex/sys/io.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct defined_state {
    int fd = -1;
    std::string path;
    // Once this is set, later writes and names are skipped, and defined_seal drops the table.
    bool failed = false;
    std::string pending;  // names not yet written
    uint64_t names_bytes = 0;
    // Only a name equal to the one just before it is skipped.
    std::string last;
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> offsets;
};

defined_state defined;

void defined_flush()
{
    if (!defined.failed && !io_write_all(defined.fd, defined.pending.data(), defined.pending.size()))
        defined.failed = true;
    defined.pending.clear();
}

// The slots of the names added: a power of two at least twice their number.
std::vector<uint64_t> defined_slots(uint32_t &bits)
{
    // The table has at least 16 slots. With 20 names, 2*20 = 40, so bits goes 4→5→6 and there are
    // 64 slots.
    bits = 4;
    while ((size_t{1} << bits) < 2 * defined.hashes.size())
        bits++;
    std::vector<uint64_t> slots(size_t{1} << bits);
    const size_t mask = slots.size() - 1;
    for (size_t n = 0; n < defined.hashes.size(); n++) {
        uint64_t hash = defined.hashes[n];
        size_t i = hash & mask;
        // Linear probing. With at most half the slots filled, an empty slot is always found. A
        // slot of 0 means empty.
        while (slots[i] != 0)
            i = (i + 1) & mask;
        // The high 32 bits of the hash are kept, and the name's offset goes in the low 32 bits.
        slots[i] = (hash & ~uint64_t{0xffffffff}) | defined.offsets[n];
    }
    return slots;
}

}  // namespace

void defined_drop()
{
    if (defined.fd >= 0)
        close(defined.fd);
    defined = defined_state{};
}

void defined_begin()
{
    defined_drop();
    // The parsers open the table through korvex's descriptor, whatever
    // descriptors a program between them closes.
    if (access("/proc/self/fd", X_OK) != 0)
        return;
    defined.fd = memfd_create("korvex-names", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (defined.fd < 0)
        return;
    defined.pending.assign(NAMES_TABLE_HEADER, '\0');  // written last
    defined.pending += '\0';
    // Names start after a leading NUL, so every offset is at least 1 and a filled slot is never 0.
    defined.names_bytes = 1;
}

void defined_add(std::string_view name)
{
    if (defined.fd < 0 || defined.failed || name == defined.last)
        return;
    defined.last = name;
    // Offsets are 32 bits wide.
    if (defined.names_bytes + name.size() + 1 > UINT32_MAX) {
        defined.failed = true;
        return;
    }
    defined.hashes.push_back(names_table_hash(name.data(), name.size()));
    defined.offsets.push_back(static_cast<uint32_t>(defined.names_bytes));
    defined.pending.append(name);
    defined.pending += '\0';
    defined.names_bytes += name.size() + 1;
    if (defined.pending.size() >= (size_t{1} << 20))
        defined_flush();
}

void defined_seal()
{
    if (defined.fd < 0)
        return;
    // The names area is padded to names_table_padded's length before the slots follow it.
    defined.pending.append(names_table_padded(defined.names_bytes) - defined.names_bytes, '\0');
    defined_flush();
    if (defined.failed) {
        defined_drop();
        return;
    }
    uint32_t bits = 0;
    std::vector<uint64_t> slots = defined_slots(bits);
    char header[NAMES_TABLE_HEADER] = {};
    std::memcpy(header, NAMES_TABLE_MAGIC, sizeof NAMES_TABLE_MAGIC);
    std::memcpy(header + 8, &NAMES_TABLE_VERSION, 4);
    std::memcpy(header + 12, &bits, 4);
    std::memcpy(header + 16, &defined.names_bytes, 8);
    uint64_t count = defined.hashes.size();
    std::memcpy(header + 24, &count, 8);
    // The header goes over the zero bytes reserved at offset 0, written only after the counts are
    // final. The seals then forbid any change or resize.
    bool made = io_write_all(defined.fd, reinterpret_cast<const char *>(slots.data()), slots.size() * 8) &&
                pwrite(defined.fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
                fcntl(defined.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    if (!made) {
        defined_drop();
        return;
    }
    // The path uses korvex's pid, not "self", so a child process that opens it reaches korvex's
    // descriptor.
    defined.path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(defined.fd);
    // The hashes, offsets and buffer are no longer needed, and swapping them with empty values
    // frees their memory.
    std::vector<uint64_t>().swap(defined.hashes);
    std::vector<uint32_t>().swap(defined.offsets);
    std::string().swap(defined.pending);
}

const std::string &defined_path() { return defined.path; }
