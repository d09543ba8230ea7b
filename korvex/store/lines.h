// The line store of an index set: the text of every indexed file, once, so
// that records can name a file and a line instead of carrying the line.
// A file's lines go into blocks of whole lines, each compressed on its own
// (zstd), so that a lookup decompresses one small block.
//
// A line is what the parser prints as a line image: the text is cut at each
// newline, a carriage return right before a newline is dropped, a last line
// without a newline is a line too (an empty file has none); every other
// byte, NUL included, stays. A block holds its lines each followed by a
// newline: at most LINES_BLOCK bytes of them, or one longer line alone.
//
// Two files in the set's directory, in the order of FILES (rank 0, 1, ...):
//
//   LINES        the compressed blocks back to back, each a zstd frame with
//                its content size and checksum
//   LINES.index  the table, little-endian, of fixed-size entries:
//                  header  "KXLINES1", then u64 files, u64 blocks and u64
//                          the size of LINES (32 bytes)
//                  files   a 16-byte entry a file: u64 its first block and
//                          u64 its lines; its blocks run to the next file's
//                          first block (the last file's to the end)
//                  blocks  a 24-byte entry a block, each file's in line
//                          order: u64 its offset in LINES, u32 its
//                          compressed size, u32 its text's size, u32 its
//                          first line (from 1) and u32 its lines
//
// The bytes of both files depend only on the sequence of file texts (the
// same text always compresses to the same blocks, with a given zstd
// library), so korvex update can copy an unchanged file's blocks from the
// last set (lines_take) and write what korvex index would. The manifest
// keeps a digest of the table.
//
// A reader checks the table's header and sizes when it opens the store, the
// entries of a file's blocks when it first reads the file, and each block it
// decompresses (its size, checksum and lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/sys/io.h"

// Bytes of lines in a block (but for a longer line alone), and the zstd level
// of the blocks. Both are part of the store's bytes: a set and its updates
// must keep them.
inline constexpr size_t LINES_BLOCK = 4096;
inline constexpr int LINES_LEVEL = 3;
inline constexpr const char *LINES_DATA = "LINES";
inline constexpr const char *LINES_INDEX = "LINES.index";

// A block as the table describes it (its offset is the writer's to give).
struct lines_block {
    uint32_t size = 0;        // compressed bytes
    uint32_t text_size = 0;   // bytes of its lines, each with its newline
    uint32_t first_line = 0;  // from 1
    uint32_t lines = 0;
};

// One file's text compressed: its blocks' bytes back to back.
struct lines_piece {
    std::string bytes;
    std::vector<lines_block> blocks;
    uint64_t lines = 0;
};

// The lines of TEXT in blocks of at most BLOCK bytes, compressed at LEVEL.
// Safe to call on several threads at once. Other values than the defaults
// are for measuring only: an index is made with the defaults.
lines_piece lines_compress(std::string_view text, size_t block = LINES_BLOCK, int level = LINES_LEVEL);

// A descriptor, closed when it goes.
struct lines_fd {
    int fd = -1;
    lines_fd() = default;
    lines_fd(lines_fd &&other) noexcept : fd(other.fd) { other.fd = -1; }
    lines_fd &operator=(lines_fd &&other) noexcept;
    ~lines_fd();
};

struct lines_file;

// Writes a store file by file in the order of their ranks. A writer that
// goes before lines_end leaves its files unfinished for its owner to remove.
struct lines_writer {
    std::string dir;
    lines_fd data;        // LINES
    std::string buf;      // bytes of LINES not yet written
    uint64_t offset = 0;  // bytes of LINES so far
    std::string files;    // the table's file entries so far
    std::string blocks;   // and its block entries
    uint64_t file_count = 0, block_count = 0;
    uint64_t digest = 0;  // of the table, once written
    // Blocks taken from an older store and not yet copied: the bytes from
    // copy_start to copy_end of copy_from's LINES, copied in one go by the
    // kernel when something else is written or the store ends.
    lines_file *copy_from = nullptr;
    uint64_t copy_start = 0, copy_end = 0;
};

// Starts a store in the directory DIR, which exists and holds none.
void lines_begin(lines_writer &w, const std::string &dir);
// The next file's lines, compressed.
void lines_put(lines_writer &w, lines_piece piece);
// The next file's blocks as the file of rank OLD_RANK in OLD has them,
// copied without compressing again.
void lines_take(lines_writer &w, lines_file &old, size_t old_rank);
// Writes the rest of LINES and the table; the store is then complete.
void lines_end(lines_writer &w);
// The digest of the table written (never 0), for the manifest.
uint64_t lines_digest(const lines_writer &w);

struct ZSTD_DCtx_s;
struct lines_dctx_free {
    void operator()(ZSTD_DCtx_s *dctx) const;
};

// A store as read: the table mapped, LINES open, and the block last
// decompressed. Blocks are read rather than mapped: a lookup touches one
// small block of a large file, which a read brings in for less than a fault
// on a mapping.
struct lines_file {
    std::string dir;
    bool present = false;
    io_mapping table;
    lines_fd data;
    uint64_t data_size = 0;
    uint64_t files = 0, blocks = 0;
    std::unique_ptr<ZSTD_DCtx_s, lines_dctx_free> dctx;
    std::vector<bool> checked;     // the files whose blocks were checked
    uint64_t cached = UINT64_MAX;  // the block in text, if any
    std::string compressed;  // blocks read: the bytes of LINES from held on
    uint64_t held = 0;
    std::string text;
    std::vector<uint32_t> starts;  // where its first lines begin, as far as found
};

// Opens the store in DIR; present is false when it has none. A table that is
// not one, that does not fit the size of LINES, or whose digest is not
// DIGEST (when not 0: the whole table is read for it), is damaged.
lines_file lines_open(const std::string &dir, uint64_t digest = 0);
// The files of the store.
size_t lines_files(const lines_file &f);
// The lines of the file of rank RANK.
size_t lines_count(const lines_file &f, size_t rank);
// Line LINE (from 1) of the file of rank RANK in OUT, valid until the next
// lookup in F; false (OUT empty) when the file has no such line.
bool lines_line(lines_file &f, size_t rank, long line, std::string_view &out);
// The whole text of the file of rank RANK as its lines, each followed by a
// newline, in OUT (replaced).
void lines_text(lines_file &f, size_t rank, std::string &out);
