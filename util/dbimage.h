// The library reads KDEFS a page at a time, each page with an lseek and a
// read on its own descriptor. While an image of the file is being served,
// those two calls on that descriptor are answered from the image in memory,
// without a system call; every other descriptor goes to the system as ever.
#pragma once

#include <cstddef>

// From now on, lseek and read on fd see bytes[0] to bytes[size - 1], which
// must hold what the file holds and stay until dbop_image_stop. The position
// starts where the system has it.
void dbop_image_serve(int fd, const unsigned char *bytes, size_t size);
// fd goes to the system again, at the position it was last given.
void dbop_image_stop();
