// The run from start-up to the report.
#pragma once

// Runs kivo; returns the exit status.
int kivo_main(int argc, char** argv);
