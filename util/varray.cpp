/*
 * Implements the growable array: varray_open makes a zeroed header with no storage, varray_assign
 * grows storage on demand and returns the element's address, and varray_close frees both.
 */
#include "util/varray.h"

#include <cstdlib>

#include "util/diag.h"

namespace {
constexpr int VARRAY_EXPAND_SIZE = 100;
}

varray *varray_open(int size, int expand)
{
    if (size < 1)
        die("varray_open: size < 1.");
    if (expand < 0)
        die("varray_open: expand < 0.");
    auto *vb = static_cast<varray *>(std::calloc(1, sizeof(varray)));
    if (vb == nullptr)
        die_short_of_memory();
    vb->size = size;
    // An expand of 0 selects the default step of 100 elements.
    vb->expand = expand == 0 ? VARRAY_EXPAND_SIZE : expand;
    return vb;
}

void *varray_assign(varray *vb, long index, int force)
{
    if (index < 0)
        die("varray_assign: illegal index value.");
    if (index >= vb->length) {
        // Without force, only indexes below length are allowed; index 0 on an empty array yields
        // nullptr instead of dying.
        if (force)
            vb->length = index + 1;
        else if (index == 0)
            return nullptr;
        else
            die("varray_assign: index(=%ld) is out of range.", index);
    }
    if (index >= vb->alloced) {
        long alloced = vb->alloced;
        // Grows in whole steps: alloced 0, expand 100, index 250 gives 300.
        while (index >= alloced)
            alloced += vb->expand;
        void *p = std::realloc(vb->vbuf, static_cast<size_t>(alloced) * static_cast<size_t>(vb->size));
        if (p == nullptr)
            die_short_of_memory();
        vb->vbuf = static_cast<char *>(p);
        vb->alloced = alloced;
    }
    // Later growth may move vbuf, so earlier returned pointers can go stale.
    return vb->vbuf + index * vb->size;
}

void varray_close(varray *vb)
{
    if (vb == nullptr)
        return;
    std::free(vb->vbuf);
    std::free(vb);
}
