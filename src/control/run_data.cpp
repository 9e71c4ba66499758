/*
 * Holds the data that a run's stages share; the reset only nulls the two search-state pointers and
 * frees nothing behind them.
 */
#include "control/run_data.h"

SequenceData first_file;
SequenceData second_file;
std::vector<uint8_t> data_rev;
std::vector<int64_t> dots;
Feature* forward_feature = nullptr;
Feature* reverse_feature = nullptr;
int64_t elapsed_seconds = 0;

void reset_run_data() {
  first_file = SequenceData();
  second_file = SequenceData();
  data_rev.clear();
  dots.clear();
  forward_feature = nullptr;
  reverse_feature = nullptr;
  elapsed_seconds = 0;
}
