// The command line: 25 options, the file arguments, the usage text and the errors.
#pragma once

// Reads the arguments after the program name, in order; may end the program.
void read_command_line(int argc, char** argv);
// Writes the usage text on standard error (does not exit).
void print_usage();
