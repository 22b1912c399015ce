// A 2D table of given cells for the tests of the table text and the 2D model.
#pragma once

#include "model/tabletext.h"

#include <string>
#include <utility>
#include <vector>

inline TTable MakeTable(int cols, int rows, std::vector<std::string> cells) {
    TTable table;
    table.ColCount = cols;
    table.RowCount = rows;
    table.Cells = std::move(cells);
    return table;
}
