/*
 * Passes the arguments to kivo_main, whose result becomes the exit status.
 */
#include "control/main_flow.h"

int main(int argc, char** argv) { return kivo_main(argc, argv); }
