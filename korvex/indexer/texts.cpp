/*
 * Builds the line store in list order while pool tasks deliver file texts in any order.
 * texts_deliver compresses and hashes a text outside the mutex, then under it parks the piece in
 * waiting and lets texts_advance write every file from next on whose turn has come. Files an
 * update does not tag again are copied from the last store by their old rank. texts_begin must
 * precede deliveries, and texts_end, after all of them, writes the rest and checks the count.
 * texts_read and texts_split load a file into a buffer shared by several files and cut it into
 * lines.
 */
#include "korvex/indexer/texts.h"

#include "korvex/store/record.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"

#include <map>
#include <mutex>

namespace {

struct texts_state {
    std::mutex mutex;
    lines_writer writer;
    const file_list *files = nullptr;
    const std::vector<bool> *only = nullptr;
    lines_file *old = nullptr;
    const std::vector<long> *old_rank = nullptr;
    size_t next = 0;  // the next file of the list to write
    std::map<size_t, lines_piece> waiting;
    std::vector<uint64_t> hashes;
    std::vector<std::vector<uint64_t>> line_hashes;
    std::vector<bool> delivered;
};

texts_state texts;

}  // namespace

void texts_read(const std::string &tree, const std::string &path, file_text &t, std::string &buffer)
{
    t = file_text{};
    // at marks where this file starts in the shared buffer. A failed read cuts the buffer back to
    // it.
    t.at = buffer.size();
    t.read = io_read_file(tree + "/" + path, buffer);
    if (!t.read)
        buffer.resize(t.at);
    t.length = buffer.size() - t.at;
}

void texts_split(file_text &t, const std::string &buffer)
{
    if (!t.read)
        return;
    std::string_view text = std::string_view(buffer).substr(t.at, t.length);
    t.text = text;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        // A last line with no newline is kept, and a final newline adds no empty line: "a\nb\n"
        // gives "a" and "b".
        size_t stop = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(at, stop - at);
        // A '\r' is dropped only before a newline.
        if (nl != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        t.lines.push_back(line);
        at = stop + 1;
    }
    // Setting the low bit keeps the hash nonzero, so a 0 in hashes means "no text" to
    // texts_line_hashes.
    t.hash = record_hash(text) | 1;
}

void texts_begin(const std::string &work, const file_list &files, const std::vector<bool> *only, lines_file *old,
                 const std::vector<long> *old_rank)
{
    texts_state &s = texts;
    s.files = &files;
    s.only = only;
    s.old = old;
    s.old_rank = old_rank;
    s.next = 0;
    s.waiting.clear();
    s.hashes.assign(files.paths.size(), 0);
    s.line_hashes.assign(files.paths.size(), {});
    s.delivered.assign(files.paths.size(), false);
    lines_begin(s.writer, work);
}

// Writes the files that can be from NEXT on (under the mutex): those
// delivered, and those this run takes from the last store.
static void texts_advance(texts_state &s)
{
    size_t n = s.files->paths.size();
    while (s.next < n) {
        size_t f = s.next;
        bool tagged = !s.only || (*s.only)[f];
        if (tagged) {
            // Writing stops at the first tagged file not yet delivered, which keeps the store in
            // list order.
            if (!s.delivered[f])
                return;
            // A file delivered with no text has no piece, so nothing is written for it.
            auto it = s.waiting.find(f);
            if (it != s.waiting.end()) {
                lines_put(s.writer, std::move(it->second));
                s.waiting.erase(it);
            }
        } else if (!s.files->dropped[f]) {
            lines_take(s.writer, *s.old, static_cast<size_t>((*s.old_rank)[f]));
        }
        ++s.next;
    }
}

void texts_deliver(size_t f, const file_text *t)
{
    lines_piece piece;
    std::vector<uint64_t> line_hashes;
    if (t) {
        // Compressing and hashing happen before the lock so that tasks do not wait on each other
        // for this work.
        piece = lines_compress(t->text);
        line_hashes.reserve(t->lines.size());
        for (std::string_view line : t->lines)
            line_hashes.push_back(record_hash(line));
    }
    std::lock_guard<std::mutex> lock(texts.mutex);
    texts.delivered[f] = true;
    if (t) {
        texts.hashes[f] = t->hash;
        texts.line_hashes[f] = std::move(line_hashes);
        texts.waiting.emplace(f, std::move(piece));
    }
    texts_advance(texts);
}

uint64_t texts_hash(size_t f)
{
    std::lock_guard<std::mutex> lock(texts.mutex);
    // Returns 0 for a file out of range or one with no text.
    return f < texts.hashes.size() ? texts.hashes[f] : 0;
}

const std::vector<uint64_t> *texts_line_hashes(size_t f)
{
    std::lock_guard<std::mutex> lock(texts.mutex);
    return f < texts.hashes.size() && texts.hashes[f] != 0 ? &texts.line_hashes[f] : nullptr;
}

uint64_t texts_end()
{
    std::lock_guard<std::mutex> lock(texts.mutex);
    // Untagged files after the last delivered one are written only here; when no file is tagged,
    // this call writes them all.
    texts_advance(texts);
    // This dies if any tagged file was never delivered.
    if (texts.next != texts.files->paths.size())
        diag_die("the line store lacks files");
    lines_end(texts.writer);
    return lines_digest(texts.writer);
}
