/*
 * Turns a grid of cells into quoted, TAB-separated text and back. Writing goes cell by cell
 * through AppendCell, then one pass over the finished text replaces bare line feeds; reading goes
 * through TableRecords, which keeps each record at its own length. ParseTableText pads those
 * records to a rectangle, while MissingCells looks at them unpadded to find a short row. The
 * stored form has one leading character, which is dropped before parsing.
 */
#include "model/tabletext.h"

#include <algorithm>
#include <cstddef>

namespace {

bool IsBlank(char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative without the cast and count
    // as blank.
    return static_cast<unsigned char>(c) <= 32;
}

bool NeedsQuotes(const std::string& cell) {
    // Unquoted, a leading blank would be skipped on reading and a TAB or line break would end the
    // field early.
    return std::any_of(cell.begin(), cell.end(), [](char c) { return IsBlank(c) || c == '"'; });
}

void AppendCell(std::string& text, const std::string& cell) {
    if (!NeedsQuotes(cell)) {
        text += cell;
        return;
    }
    text += '"';
    for (const char c : cell) {
        if (c == '"') text += '"';
        text += c;
    }
    text += '"';
}

bool EndsRecord(char c) {
    return c == '\t' || c == '\r' || c == '\n';
}

// Bytes of the first UTF-8 character of text.
std::size_t FirstCharLength(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t n = 1;
    // Continuation bytes have the form 10xxxxxx, so E2 82 AC counts as one character of 3 bytes.
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

} // namespace

std::string TableText(const TTable& table) {
    std::string text;
    std::size_t length = 0;
    for (const std::string& cell : table.Cells)
        length += cell.size() + 1;
    text.reserve(length + std::size_t(table.RowCount) * 2);
    for (int row = 0; row < table.RowCount; ++row) {
        if (table.ColCount == 1 && table.At(0, row).empty()) {
            text += "\"\"";
        } else {
            for (int col = 0; col < table.ColCount; ++col) {
                if (col > 0) text += '\t';
                AppendCell(text, table.At(col, row));
            }
        }
        text += "\r\n";
    }
    // A bare line feed (only inside a quoted cell) would not survive the text
    // store, which splits lines at CR.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) text[i] = '\r';
    return text;
}

namespace {

// The records of a table text, each as long as the text made it.
std::vector<std::vector<std::string>> TableRecords(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::vector<std::string>& record = records.emplace_back();
        for (;;) {
            // TAB, CR and LF are blanks too but must stop the skip, or empty cells would vanish:
            // a, TAB, TAB, b gives three fields, the middle one empty.
            while (i < n && IsBlank(text[i]) && !EndsRecord(text[i]))
                ++i;
            std::string field;
            if (i < n && text[i] == '"') {
                for (++i; i < n; ++i) {
                    if (text[i] != '"') {
                        field += text[i];
                    } else if (i + 1 < n && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                }
            }
            // This also takes what follows a closing quote, so "a"b reads as ab. After an unclosed
            // quote the text is already used up.
            while (i < n && !EndsRecord(text[i]))
                field += text[i++];
            record.push_back(std::move(field));
            if (i < n && text[i] == '\t') {
                ++i;
                continue;
            }
            break;
        }
        // The record ends at CR, LF or the pair.
        if (i < n && text[i] == '\r') {
            ++i;
            if (i < n && text[i] == '\n') ++i;
        } else if (i < n && text[i] == '\n') {
            ++i;
        }
    }
    return records;
}

} // namespace

TTable ParseTableText(std::string_view text) {
    std::vector<std::vector<std::string>> records = TableRecords(text);
    TTable table;
    if (records.empty()) return table;
    std::size_t cols = 1;
    for (const auto& record : records)
        cols = std::max(cols, record.size());
    table.ColCount = int(cols);
    table.RowCount = int(records.size());
    // Row-major, with short records leaving their last cells empty: records of 3 and 2 fields give
    // 3 columns, the second starts at cell 3, and cell 5 stays empty.
    table.Cells.assign(cols * records.size(), std::string());
    for (std::size_t row = 0; row < records.size(); ++row)
        std::move(records[row].begin(), records[row].end(), table.Cells.begin() + row * cols);
    return table;
}

std::string MissingCells(std::string_view storedText) {
    // The first character is skipped unread, as loading does.
    const std::vector<std::vector<std::string>> records = TableRecords(TableOfStoredText(storedText));
    if (records.empty()) return {};
    // Every record has at least one field, so front() and the subtractions of the row header are
    // valid. Under a header of 4 fields, a row of 2 is reported as holding 1 of 3 values.
    const std::size_t promised = records.front().size();
    for (std::size_t row = 1; row < records.size(); ++row)
        if (records[row].size() < promised)
            return "the table is cut short: the row headed \"" + records[row].front() + "\" holds " +
                   std::to_string(records[row].size() - 1) + " of " + std::to_string(promised - 1) +
                   " values";
    return {};
}

std::string StoredTableText(const TTable& table) {
    return "#" + TableText(table);
}

// The result is a view into the caller's text, which must outlive it.
std::string_view TableOfStoredText(std::string_view storedText) {
    return storedText.substr(FirstCharLength(storedText));
}
