// The whole program on the plain kernels (KIVO_KERNELS=plain) gives the bytes of the run on
// the vector kernels that the processor chooses: the same results and the same report
// once the times are masked, under settings that reach every kernel and its fallbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace {

// Runs the program twice per case through one helper, once per kernel choice, and compares the two
// results. The helper hands the choice and a fixed count of two threads over in the environment,
// and clears both variables after the run so that no later test inherits them. A second test gives
// the same helper values that must be refused.
CliResult run_with_kernels(const char* kernels, const std::vector<std::string>& args) {
  setenv("KIVO_KERNELS", kernels, 1);
  setenv("KIVO_THREADS", "2", 1);
  CliResult r = run_kivo(args);
  unsetenv("KIVO_KERNELS");
  unsetenv("KIVO_THREADS");
  return r;
}

TEST(KernelBuilds, PlainKernelsGiveTheSameBytes) {
  const std::string lambda = example("lambda.fa"), kleb = example("kleb_a_excerpt.fa");
  const std::string kleb_b = std::string(KIVO_SOURCE_DIR) + "/tests/clients/fixtures/kleb_b_excerpt.fa";
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  // In the asymmetric matrix, row 1 column 2 is -4 but row 2 column 1 is -3, so swapped operands
  // would change scores. In the next case 200 and -150 both fall outside a signed byte's -128 to
  // 127.
  const std::vector<Case> cases = {
      {"defaults", {"-d", "2", kleb, kleb_b}},
      {"drawn alignments", {"-d", "1", lambda, kleb}},
      {"wide bands: bridges on 32-bit cells against the 64-bit band", {"-m", "50", "-d", "2", kleb, kleb_b}},
      {"one-hit criterion", {"-c", "1", "-d", "5", kleb, kleb_b}},
      {"another scheme and x-drop", {"-M", "4", "-X", "40", "-d", "2", kleb, kleb_b}},
      {"an asymmetric sixteen-value matrix",
       {"-C", "5,-4,-2,-6,-3,5,-6,-2,-1,-5,5,-4,-7,-1,-3,5", "-d", "2", kleb, kleb_b}},
      {"scores beyond a byte", {"-C", "200,-150,-120,-160", "-X", "100", "-d", "2", kleb, kleb_b}},
      {"three seeds, self-comparison", {"-p", "###-#@-##@##,###--#-#--#-###,####-##-#", "-d", "3", kleb}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CliResult vector = run_with_kernels("auto", c.args);
    ASSERT_EQ(vector.status, 0) << vector.err;
    // Without this counter line, two runs that found nothing would agree and prove nothing.
    ASSERT_NE(vector.err.find("# align. detected"), std::string::npos) << vector.err;
    const CliResult plain = run_with_kernels("plain", c.args);
    EXPECT_EQ(plain.status, 0);
    // Comparing inside EXPECT_TRUE makes a failure print the diff instead of both whole outputs.
    EXPECT_TRUE(plain.out == vector.out) << show_diff(vector.out, plain.out);
    EXPECT_TRUE(mask_times(plain.err) == mask_times(vector.err)) << show_diff(mask_times(vector.err), mask_times(plain.err));
  }
}

TEST(KernelBuilds, OtherValuesAreRefusedBeforeAnyWork) {
  // Matching is exact: upper case or a trailing space is enough for refusal.
  for (const char* bad : {"avx", "PLAIN", "plain "}) {
    SCOPED_TRACE(bad);
    const CliResult r = run_with_kernels(bad, {"-d", "2", example("lambda.fa")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("* Error : \"KIVO_KERNELS=") + bad + " : the kernels must be plain or auto\" \n");
  }
}

}  // namespace
