/*
 * Hands argc and argv to driver_main and returns its result as the exit status.
 */
#include "parser/driver.h"

int main(int argc, char **argv) { return driver_main(argc, argv); }
