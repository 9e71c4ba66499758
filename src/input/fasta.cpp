// Not built yet.
#include "input/fasta.h"

void CreateData(const std::string&, SequenceData&) {}
void CreateDataFromBytes(const std::string&, const uint8_t*, size_t, SequenceData&) {}
bool input_file_can_be_opened(const std::string&, int*) { return true; }
