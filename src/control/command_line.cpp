// Not built yet.
#include "control/command_line.h"

void read_command_line(int, char**) {}
void print_usage() {}
