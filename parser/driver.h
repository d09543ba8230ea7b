// The command line of kdefs-parser: options and environment, then each file
// to the handler of its language.
#pragma once

int driver_main(int argc, char **argv);
