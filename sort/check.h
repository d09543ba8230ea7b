// Check mode.
#pragma once

// Reports the first line of the file that is out of order; whether there
// was one.
bool check_file(const char *name);
