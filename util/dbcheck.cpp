#include "util/dbcheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The file as the library writes it: page 0 is the meta page, page 1 the
// root, every integer in the writer's byte order.
constexpr uint32_t BTREE_MAGIC = 0x053162;
constexpr uint32_t BTREE_VERSION = 3;
constexpr uint32_t BTREE_META_SIZE = 24;  // magic, version, psize, free, nrecs, flags
constexpr uint32_t BTREE_MIN_PSIZE = 512;
constexpr uint32_t BTREE_MAX_PSIZE = 65536;
constexpr uint32_t BTREE_NODUPS = 0x20;  // the one flag a B-tree keeps in its meta page

constexpr uint32_t PAGE_ROOT = 1;
constexpr uint32_t PAGE_NONE = 0;
constexpr uint32_t PAGE_HEADER = 20;  // pgno, prevpg, nextpg, flags; lower, upper
constexpr uint32_t PAGE_INTERNAL = 0x01;
constexpr uint32_t PAGE_LEAF = 0x02;
constexpr uint32_t PAGE_OVERFLOW = 0x04;
constexpr uint32_t PAGE_TYPE = 0x1f;

constexpr uint32_t ITEM_HEADER = 9;  // key size, then data size or child page; flags
constexpr uint8_t ITEM_BIGDATA = 0x01;
constexpr uint8_t ITEM_BIGKEY = 0x02;
constexpr uint32_t OVERFLOW_REF = 8;  // first page and length of an overflow chain

constexpr size_t READ_CHUNK = 1 << 16;

struct overflow_ref {
    uint32_t first;
    uint32_t size;
};

// What the tree walk needs of a page once its own bytes have been checked.
struct page_info {
    uint32_t prev = 0;
    uint32_t next = 0;
    uint32_t first_child = 0;  // internal page: its children in children[]
    uint32_t first_ref = 0;    // its overflow references in refs[]
    uint32_t end_ref = 0;
    uint16_t nitems = 0;
    uint8_t type = 0;  // 0: a page the library must not be led to
};

class tree_check {
public:
    int run(int fd);

private:
    uint32_t u32(const unsigned char *p) const
    {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return swap_ ? __builtin_bswap32(v) : v;
    }
    uint16_t u16(const unsigned char *p) const
    {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return swap_ ? __builtin_bswap16(v) : v;
    }

    bool read_meta(int fd, off_t file_size);
    void scan_page(uint32_t pgno, const unsigned char *page);
    bool scan_items(uint32_t type, const unsigned char *page, uint32_t n);
    bool data_ref(const unsigned char *bytes, uint32_t ksize, uint8_t flags, overflow_ref &ref) const;
    uint32_t chain_length(uint32_t first);
    bool refs_ok(const page_info &pi);
    bool tree_ok();

    bool swap_ = false;
    uint32_t psize_ = 0;
    uint32_t npages_ = 0;
    std::vector<page_info> pages_;
    std::vector<uint32_t> children_;
    std::vector<overflow_ref> refs_;
    std::vector<uint32_t> chain_;  // per overflow page: pages to the chain's end
    std::vector<uint32_t> chain_path_;
};

bool read_full(int fd, unsigned char *buf, size_t n)
{
    while (n > 0) {
        ssize_t got = read(fd, buf, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buf += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool tree_check::read_meta(int fd, off_t file_size)
{
    unsigned char meta[BTREE_META_SIZE];
    if (file_size < static_cast<off_t>(BTREE_META_SIZE) || !read_full(fd, meta, sizeof meta))
        return false;
    uint32_t magic;
    std::memcpy(&magic, meta, sizeof magic);
    if (magic != BTREE_MAGIC) {
        if (__builtin_bswap32(magic) != BTREE_MAGIC)
            return false;
        swap_ = true;
    }
    psize_ = u32(meta + 8);
    uint32_t free_page = u32(meta + 12);
    uint32_t flags = u32(meta + 20);
    if (u32(meta + 4) != BTREE_VERSION || psize_ < BTREE_MIN_PSIZE || psize_ > BTREE_MAX_PSIZE || psize_ % 2 != 0 ||
        (flags & ~BTREE_NODUPS) != 0)
        return false;
    // The library writes whole pages only, and needs a root.
    if (file_size % psize_ != 0 || file_size / psize_ < 2 || file_size / psize_ > UINT32_MAX)
        return false;
    npages_ = static_cast<uint32_t>(file_size / psize_);
    return free_page < npages_;
}

// Checks one page on its own and keeps what the walk needs. A page that fails
// keeps type 0: it may be a free page that nothing reaches, so only a
// reference to it condemns the file.
void tree_check::scan_page(uint32_t pgno, const unsigned char *page)
{
    page_info &pi = pages_[pgno];
    uint32_t flags = u32(page + 12);
    if (u32(page) != pgno)
        return;
    pi.prev = u32(page + 4);
    pi.next = u32(page + 8);
    uint32_t type = flags & PAGE_TYPE;
    if (type == PAGE_OVERFLOW) {
        pi.type = PAGE_OVERFLOW;
        return;
    }
    uint16_t lower = u16(page + 16);
    uint16_t upper = u16(page + 18);
    if ((type != PAGE_INTERNAL && type != PAGE_LEAF) || lower < PAGE_HEADER || lower % 2 != 0 || lower > upper ||
        upper > psize_)
        return;
    pi.first_child = static_cast<uint32_t>(children_.size());
    pi.first_ref = static_cast<uint32_t>(refs_.size());
    uint32_t n = (lower - PAGE_HEADER) / 2;
    if (!scan_items(type, page, n)) {
        children_.resize(pi.first_child);
        refs_.resize(pi.first_ref);
        return;
    }
    pi.end_ref = static_cast<uint32_t>(refs_.size());
    pi.nitems = static_cast<uint16_t>(n);
    pi.type = static_cast<uint8_t>(type);
}

// Every item lies between upper and the end of the page, header, key and
// data included; an item on overflow pages holds exactly its reference.
bool tree_check::scan_items(uint32_t type, const unsigned char *page, uint32_t n)
{
    uint16_t upper = u16(page + 18);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t off = u16(page + PAGE_HEADER + 2 * i);
        if (off < upper || off > psize_ - ITEM_HEADER)
            return false;
        const unsigned char *item = page + off;
        const unsigned char *bytes = item + ITEM_HEADER;
        uint64_t room = psize_ - off - ITEM_HEADER;
        uint32_t ksize = u32(item);
        uint8_t flags = item[8];
        bool bigkey = (flags & ITEM_BIGKEY) != 0;
        if (bigkey && ksize != OVERFLOW_REF)
            return false;
        if (type == PAGE_INTERNAL) {
            if ((flags & ~ITEM_BIGKEY) != 0 || ksize > room)
                return false;
            children_.push_back(u32(item + 4));
        } else {
            uint32_t dsize = u32(item + 4);
            if ((flags & ~(ITEM_BIGKEY | ITEM_BIGDATA)) != 0 || uint64_t{ksize} + dsize > room)
                return false;
            if ((flags & ITEM_BIGDATA) != 0) {
                overflow_ref ref;
                if (dsize != OVERFLOW_REF || !data_ref(bytes, ksize, flags, ref))
                    return false;
                refs_.push_back(ref);
            }
        }
        if (bigkey)
            refs_.push_back(overflow_ref{u32(bytes), u32(bytes + 4)});
    }
    return true;
}

// The reference to a leaf item's data on overflow pages, as the library
// reads it. In a file of the other byte order the library swaps the two words
// that follow the key reference, or, when the key is in the item, the two
// words four bytes into the key whatever its size, and then reads the eight
// bytes after the key as they are: the writer did the same, so this is where
// the reference is. A key shorter than four bytes would have it swap bytes
// past the item.
bool tree_check::data_ref(const unsigned char *bytes, uint32_t ksize, uint8_t flags, overflow_ref &ref) const
{
    if (!swap_) {
        ref = overflow_ref{u32(bytes + ksize), u32(bytes + ksize + 4)};
        return true;
    }
    uint32_t at = (flags & ITEM_BIGKEY) != 0 ? OVERFLOW_REF : 4;
    if (ksize < at)
        return false;
    unsigned char seen[OVERFLOW_REF];
    for (uint32_t j = 0; j < OVERFLOW_REF; j++) {
        uint32_t pos = ksize + j;
        if (pos < at + OVERFLOW_REF) {
            uint32_t word = at + ((pos - at) & ~3U);
            pos = word + 3 - (pos - word);
        }
        seen[j] = bytes[pos];
    }
    std::memcpy(&ref.first, seen, 4);
    std::memcpy(&ref.size, seen + 4, 4);
    return true;
}

// Number of overflow pages from first to the end of its chain (a next page of
// 0), or 0 when the chain leaves the file, meets another kind of page or runs
// in a circle. Each page is followed once over all chains.
uint32_t tree_check::chain_length(uint32_t first)
{
    constexpr uint32_t UNKNOWN = 0, BROKEN = UINT32_MAX, WALKING = UINT32_MAX - 1;
    if (chain_.empty())
        chain_.assign(npages_, UNKNOWN);
    std::vector<uint32_t> &path = chain_path_;
    path.clear();
    uint32_t p = first;
    while (p != PAGE_NONE && p < npages_ && pages_[p].type == PAGE_OVERFLOW && chain_[p] == UNKNOWN) {
        chain_[p] = WALKING;
        path.push_back(p);
        p = pages_[p].next;
    }
    uint32_t tail;
    if (p == PAGE_NONE && !path.empty())
        tail = 0;
    else if (p != PAGE_NONE && p < npages_ && pages_[p].type == PAGE_OVERFLOW && chain_[p] != WALKING)
        tail = chain_[p];
    else
        tail = BROKEN;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (tail != BROKEN)
            tail++;
        chain_[*it] = tail;
    }
    return first < npages_ && first != PAGE_NONE && pages_[first].type == PAGE_OVERFLOW && chain_[first] != BROKEN
               ? chain_[first]
               : 0;
}

// A chain holds exactly the pages its length needs.
bool tree_check::refs_ok(const page_info &pi)
{
    uint32_t room = psize_ - PAGE_HEADER;
    for (uint32_t r = pi.first_ref; r < pi.end_ref; r++) {
        const overflow_ref &ref = refs_[r];
        if (ref.size == 0)
            return false;
        uint32_t need = ref.size / room + (ref.size % room != 0);
        if (chain_length(ref.first) != need)
            return false;
    }
    return true;
}

// Level by level from the root: every page reached once, of the kind its
// level holds, linked to its neighbours on the level in key order (the
// library steps to a leaf's neighbours), holding at least one item (only a
// root leaf may be empty); the bottom level is all leaves.
bool tree_check::tree_ok()
{
    std::vector<uint8_t> reached(npages_);
    std::vector<uint32_t> level{PAGE_ROOT}, below;
    for (;;) {
        for (uint32_t p : level) {
            if (p == PAGE_NONE || p >= npages_ || reached[p])
                return false;
            reached[p] = 1;
        }
        uint8_t type = pages_[level[0]].type;
        if (type != PAGE_INTERNAL && type != PAGE_LEAF)
            return false;
        for (size_t i = 0; i < level.size(); i++) {
            const page_info &pi = pages_[level[i]];
            if (pi.type != type || pi.prev != (i > 0 ? level[i - 1] : PAGE_NONE) ||
                pi.next != (i + 1 < level.size() ? level[i + 1] : PAGE_NONE))
                return false;
            if (pi.nitems == 0 && !(level[i] == PAGE_ROOT && type == PAGE_LEAF))
                return false;
            if (!refs_ok(pi))
                return false;
            if (type == PAGE_INTERNAL)
                below.insert(below.end(), children_.begin() + pi.first_child,
                             children_.begin() + pi.first_child + pi.nitems);
        }
        if (type == PAGE_LEAF)
            return true;
        level.swap(below);
        below.clear();
    }
}

int tree_check::run(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return DBCHECK_BAD;
    if (st.st_size == 0)
        return DBCHECK_EMPTY;
    if (!read_meta(fd, st.st_size))
        return DBCHECK_BAD;
    pages_.resize(npages_);
    uint32_t per_read = std::max<uint32_t>(1, static_cast<uint32_t>(READ_CHUNK / psize_));
    std::vector<unsigned char> buf(size_t{per_read} * psize_);
    // The rest of the meta page, then the pages in order.
    if (!read_full(fd, buf.data(), psize_ - BTREE_META_SIZE))
        return DBCHECK_BAD;
    for (uint32_t pgno = 1; pgno < npages_;) {
        uint32_t n = std::min(per_read, npages_ - pgno);
        if (!read_full(fd, buf.data(), size_t{n} * psize_))
            return DBCHECK_BAD;
        for (uint32_t i = 0; i < n; i++, pgno++)
            scan_page(pgno, buf.data() + size_t{i} * psize_);
    }
    return tree_ok() ? DBCHECK_OK : DBCHECK_BAD;
}

}  // namespace

int dbop_check_file(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return DBCHECK_BAD;
    tree_check check;
    int status = check.run(fd);
    close(fd);
    return status;
}
