#include "kdefs/dbcheck.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The file as the library writes it: page 0 is the meta page, page 1 the
// root, every integer in the writer's byte order.
constexpr uint32_t BTREE_MAGIC = 0x053162;
constexpr uint32_t BTREE_VERSION = 3;
constexpr uint32_t BTREE_META_SIZE = 24;  // magic, version, psize, free, nrecs, flags
static_assert(BTREE_META_SIZE == DBCHECK_META_SIZE);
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

struct overflow_ref {
    uint32_t first;
    uint32_t size;
};

// What the meta page says of the whole file.
struct meta_page {
    bool swap = false;  // written in the other byte order
    bool nodups = false;
    uint32_t psize = 0;
    uint32_t npages = 0;
};

uint32_t meta_u32(const unsigned char *p, bool swap)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return swap ? __builtin_bswap32(v) : v;
}

// The meta page of a file of file_size bytes, false when the library never
// wrote it so: the library writes whole pages only, at least the meta page
// and the root, and names them by 32-bit numbers.
bool read_meta(const unsigned char *meta, uint64_t file_size, meta_page &m)
{
    if (file_size < BTREE_META_SIZE)
        return false;
    uint32_t magic = meta_u32(meta, false);
    if (magic != BTREE_MAGIC) {
        if (__builtin_bswap32(magic) != BTREE_MAGIC)
            return false;
        m.swap = true;
    }
    m.psize = meta_u32(meta + 8, m.swap);
    uint32_t free_page = meta_u32(meta + 12, m.swap);
    uint32_t flags = meta_u32(meta + 20, m.swap);
    if (meta_u32(meta + 4, m.swap) != BTREE_VERSION || m.psize < BTREE_MIN_PSIZE || m.psize > BTREE_MAX_PSIZE ||
        m.psize % 2 != 0 || (flags & ~BTREE_NODUPS) != 0)
        return false;
    m.nodups = (flags & BTREE_NODUPS) != 0;
    if (file_size % m.psize != 0 || file_size / m.psize < 2 || file_size / m.psize > UINT32_MAX)
        return false;
    m.npages = static_cast<uint32_t>(file_size / m.psize);
    return free_page < m.npages;
}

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
    int run(const unsigned char *file, size_t size);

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

    // A key as the library compares it: in place, or gathered from its
    // overflow pages into scratch.
    struct key_bytes {
        const unsigned char *p;
        size_t n;
    };

    void scan_page(uint32_t pgno, const unsigned char *page);
    bool scan_items(uint32_t type, const unsigned char *page, uint32_t n);
    bool data_ref(const unsigned char *bytes, uint32_t ksize, uint8_t flags, overflow_ref &ref) const;
    uint32_t chain_length(uint32_t first);
    bool refs_ok(const page_info &pi);
    bool tree_ok();
    key_bytes key_at(uint32_t pgno, uint32_t index, std::vector<unsigned char> &scratch);
    bool keys_in_order();

    const unsigned char *file_ = nullptr;
    bool swap_ = false;
    bool nodups_ = false;
    uint32_t psize_ = 0;
    uint32_t npages_ = 0;
    std::vector<page_info> pages_;
    std::vector<uint32_t> children_;
    std::vector<overflow_ref> refs_;
    std::vector<uint32_t> chain_;  // per overflow page: pages to the chain's end
    std::vector<uint32_t> chain_path_;
    std::vector<std::vector<uint32_t>> levels_;  // the tree's pages, root first, each level in key order
    // Bytes of keys on overflow pages that the order check may still gather.
    // The library's trees need a few times the file's size at most; one
    // whose items all name the same long chain would take time without end.
    uint64_t gather_budget_ = 0;
};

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
        levels_.push_back(level);
        if (type == PAGE_LEAF)
            return true;
        level.swap(below);
        below.clear();
    }
}

// The key of an item of a page the walk has checked, references and chains
// included.
tree_check::key_bytes tree_check::key_at(uint32_t pgno, uint32_t index, std::vector<unsigned char> &scratch)
{
    const unsigned char *page = file_ + size_t{pgno} * psize_;
    const unsigned char *item = page + u16(page + PAGE_HEADER + 2 * index);
    const unsigned char *bytes = item + ITEM_HEADER;
    if ((item[8] & ITEM_BIGKEY) == 0)
        return key_bytes{bytes, u32(item)};
    uint32_t size = u32(bytes + 4);
    if (size > gather_budget_)
        return key_bytes{nullptr, 0};
    gather_budget_ -= size;
    scratch.resize(size);
    uint32_t room = psize_ - PAGE_HEADER;
    for (uint32_t p = u32(bytes), at = 0; at < size; p = pages_[p].next) {
        uint32_t n = size - at < room ? size - at : room;
        std::memcpy(scratch.data() + at, file_ + size_t{p} * psize_ + PAGE_HEADER, n);
        at += n;
    }
    return key_bytes{scratch.data(), size};
}

int compare_keys(const unsigned char *a, size_t an, const unsigned char *b, size_t bn)
{
    size_t n = an < bn ? an : bn;
    int c = n != 0 ? std::memcmp(a, b, n) : 0;
    if (c != 0)
        return c;
    return an < bn ? -1 : an > bn ? 1 : 0;
}

// A lookup finds a key only where the order of keys leads it: the leaves
// hold them in ascending order from the first leaf to the last (each key once
// unless the tree allows duplicates), and each key of an internal page but
// its first lies above every key of the subtree to its left and at or below
// every key of the subtree it leads to. The library writes a key that it
// moved to overflow pages where its page number would sort, so this is no
// mere formality.
bool tree_check::keys_in_order()
{
    int worst = nodups_ ? -1 : 0;  // the largest comparison of a key with the next
    std::vector<unsigned char> scratch[2];
    int cur = 0;
    key_bytes prev{nullptr, 0};
    bool first = true;
    for (uint32_t p : levels_.back()) {
        for (uint32_t i = 0; i < pages_[p].nitems; i++, cur ^= 1) {
            key_bytes k = key_at(p, i, scratch[cur]);
            if (k.p == nullptr || (!first && compare_keys(prev.p, prev.n, k.p, k.n) > worst))
                return false;
            prev = k;
            first = false;
        }
    }
    // The first and last leaf under each page, from the leaves up.
    std::vector<uint32_t> first_leaf(npages_), last_leaf(npages_);
    for (uint32_t p : levels_.back())
        first_leaf[p] = last_leaf[p] = p;
    for (size_t l = levels_.size() - 1; l-- > 0;) {
        for (uint32_t p : levels_[l]) {
            const page_info &pi = pages_[p];
            first_leaf[p] = first_leaf[children_[pi.first_child]];
            last_leaf[p] = last_leaf[children_[pi.first_child + pi.nitems - 1]];
        }
    }
    std::vector<unsigned char> bound;
    for (size_t l = 0; l + 1 < levels_.size(); l++) {
        for (uint32_t p : levels_[l]) {
            const page_info &pi = pages_[p];
            for (uint32_t i = 1; i < pi.nitems; i++) {
                key_bytes sep = key_at(p, i, bound);
                uint32_t left = last_leaf[children_[pi.first_child + i - 1]];
                key_bytes below = key_at(left, pages_[left].nitems - 1, scratch[0]);
                key_bytes above = key_at(first_leaf[children_[pi.first_child + i]], 0, scratch[1]);
                if (sep.p == nullptr || below.p == nullptr || above.p == nullptr ||
                    compare_keys(below.p, below.n, sep.p, sep.n) > worst ||
                    compare_keys(sep.p, sep.n, above.p, above.n) > 0)
                    return false;
            }
        }
    }
    return true;
}

int tree_check::run(const unsigned char *file, size_t size)
{
    file_ = file;
    if (size == 0)
        return DBCHECK_EMPTY;
    meta_page m;
    if (!read_meta(file, size, m))
        return DBCHECK_BAD;
    swap_ = m.swap;
    nodups_ = m.nodups;
    psize_ = m.psize;
    npages_ = m.npages;
    gather_budget_ = 8 * uint64_t{size} + (1 << 20);
    pages_.resize(npages_);
    for (uint32_t pgno = 1; pgno < npages_; pgno++)
        scan_page(pgno, file + size_t{pgno} * psize_);
    return tree_ok() && keys_in_order() ? DBCHECK_OK : DBCHECK_BAD;
}

}  // namespace

bool dbcheck_meta(const unsigned char *head, uint64_t file_size)
{
    meta_page m;
    return read_meta(head, file_size, m);
}

int dbop_check(const unsigned char *bytes, size_t size)
{
    tree_check check;
    return check.run(bytes, size);
}
