// Growable array of fixed-size elements; growth is additive by `expand`.
#pragma once

#include <cstddef>

struct varray {
    char *vbuf;    // element storage, absent until the first assignment
    int size;      // bytes per element
    long length;   // elements in use: highest assigned index + 1
    long alloced;  // elements the storage holds
    int expand;    // growth step in elements
};

varray *varray_open(int size, int expand);
void *varray_assign(varray *vb, long index, int force);
void varray_close(varray *vb);
