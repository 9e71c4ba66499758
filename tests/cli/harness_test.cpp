/*
 * Checks that mask_times replaces everything after the equals sign on cpu-time and real-time
 * lines, while a counter line of the same layout keeps its figures.
 */
#include <gtest/gtest.h>

#include "cli/cli_harness.h"

TEST(CliHarness, MasksOnlyTheTimeFigures) {
  const std::string report =
      "  pre-proc. cpu-time =   f:     0.01s   r:     0.02s   total:     0.03s [12%]\n"
      "     real-time spent = 3s\n"
      "  # chains built     =   f:         1   r:         2   total:         3 \n";
  EXPECT_EQ(mask_times(report),
            "  pre-proc. cpu-time = <masked>\n"
            "     real-time spent = <masked>\n"
            "  # chains built     =   f:         1   r:         2   total:         3 \n");
}
