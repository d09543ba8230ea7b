/*
 * Passes the command line to sort_main and exits with its result.
 */
#include "sort/sort.h"

int main(int argc, char **argv) { return sort_main(argc, argv); }
