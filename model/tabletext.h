// The 2D tab's table and its text: a grid of cell texts (header row of x
// knots, header column of y knots) and the TAB-separated lines it is stored
// as in the tab element's text content ("#" and the table). Pure functions of
// their arguments; no widgets, thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A table of ColCount x RowCount cell texts, row-major; row 0 and column 0 are
// the headers. A table always has the corner cell.
struct TTable {
    int ColCount = 1;
    int RowCount = 1;
    std::vector<std::string> Cells = std::vector<std::string>(1);

    std::string& At(int col, int row) { return Cells[std::size_t(row) * ColCount + col]; }
    const std::string& At(int col, int row) const { return Cells[std::size_t(row) * ColCount + col]; }
    bool operator==(const TTable&) const = default;
};

// One line per row ended by CR LF, cells separated by TAB; a cell with a
// character of code 32 or less or a double quote is quoted (quotes doubled), a
// row of one empty cell is written as two double quotes, and a line feed that
// does not follow a carriage return becomes a carriage return.
std::string TableText(const TTable& table);
// The inverse: records end at CR, LF or CR LF, blanks before a field are
// skipped, a quoted field may hold TABs, line breaks and doubled quotes.
// ColCount is the longest record; cells a short record does not reach are
// empty. No records give the empty 1 x 1 table.
TTable ParseTableText(std::string_view text);
// Why a stored text (the element's text content, "#" and the table) holds
// fewer cells than its header row promises: the first row that is short, as
// a file cut off in its table leaves it. Empty when every row is whole.
std::string MissingCells(std::string_view storedText);

// The stored text of a table: the character "#" and TableText.
std::string StoredTableText(const TTable& table);
// The table part of a stored text: everything after its first character
// (whatever it is), as loading skips it unread.
std::string_view TableOfStoredText(std::string_view storedText);
