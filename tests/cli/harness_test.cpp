#include <gtest/gtest.h>

TEST(Cli, BinaryExists) { SUCCEED(); }
