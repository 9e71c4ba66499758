// Not built yet.
#include "output/report.h"

void display_parameters() {}
void display_score_matrix() {}
void display_statistics() {}
