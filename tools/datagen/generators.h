// The default data set's generators, run in a fixed order.
#pragma once

#include "tools/datagen/data_set.h"

namespace datagen {

struct Generator {
    const char* name;
    // Writes its files into the set; false (with the set's error) on failure.
    bool (*run)(DataSet& set);
};

// Every generator, in the order they run.
const std::vector<Generator>& generators();

// Runs every generator; false at the first failure (the set holds the message).
bool generateAll(DataSet& set);

}  // namespace datagen
