#pragma once

// The 80 by 25 PC text screen as plain data: cells of a CP437 byte and a colour
// attribute (bit 7 blink, bits 4-6 background, bits 0-3 foreground), a cursor, the current colours, a border colour (kept, not drawn) and
// a text window (a range of rows) to which printing, scrolling and clearing are
// confined. It does no I/O; a renderer shows it on a terminal.
//
// Coordinates at this interface are DOS rows and columns counted from 1
// (row 1..25, column 1..80). Inside, cells are kept 0-based.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestal {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // background << 4 | foreground
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  Screen();

  // Colours are PC colour numbers: foreground 0..31 (16 and up blink), background 0..15.
  void SetColours(int foreground, int background);
  uint8_t Attribute() const { return attr_; }

  // Confines printing, scrolling and clearing to rows top..bottom; the cursor
  // moves to the window's first row, column 1.
  void SetTextWindow(int top, int bottom);
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }

  // Clears the text window in the current colours; cursor to its top left.
  void ClearWindow();
  void Locate(int row, int col);
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }

  // The cursor with its pending wrap, to put back after writing elsewhere.
  struct CursorState {
    int row = 1;
    int col = 1;
    bool pendingWrap = false;
  };
  CursorState SaveCursor() const { return {row_, col_, pending_wrap_}; }
  void RestoreCursor(const CursorState& state);

  // Writes bytes at the cursor in the current colours, wrapping at column 80
  // and scrolling the window at its bottom. A character written in column 80
  // leaves the wrap pending, so that a full line followed by a line end takes
  // one row. CR returns to column 1, LF is a line end, BS moves one column
  // left, TAB moves on to the next multiple of 8 columns; BEL writes nothing.
  // Every other byte, control codes included, is a glyph.
  void Print(std::string_view text);
  // Moves to column 1 of the next row, scrolling the window at its bottom.
  void NewLine();

  // Scrolls rows top..bottom up one line; the freed bottom row gets blanks with
  // attribute `fill`.
  void ScrollUp(int top, int bottom, uint8_t fill);

  const Cell& At(int row, int col) const { return cells_[row - 1][col - 1]; }
  // One row as its CP437 bytes, trailing blanks kept.
  std::string RowText(int row) const;

  bool operator==(const Screen&) const = default;

 private:
  void PutByte(uint8_t ch);

  std::array<std::array<Cell, kCols>, kRows> cells_;
  uint8_t attr_ = 0x07;
  int top_ = 1;
  int bottom_ = kRows;
  int row_ = 1;
  int col_ = 1;
  bool pending_wrap_ = false;
};

}  // namespace kestal
