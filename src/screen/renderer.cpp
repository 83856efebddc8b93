#include "screen/renderer.h"

#include <array>

#include "screen/cp437.h"

namespace kestal {

namespace {

// ANSI colour numbers of the eight PC colours, in PC order: black, blue, green,
// cyan, red, magenta, brown, light grey.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendCursorMove(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
}

constexpr int kMaxBridge = 6;

// Whether the cells from..to-1 of a row are all in the attribute `attr`.
bool SameAttr(const Screen& s, int row, int from, int to, int attr) {
  for (int c = from; c < to; ++c) {
    if (s.At(row, c).attr != attr) return false;
  }
  return true;
}

}  // namespace

std::string SgrForAttribute(uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  sgr += std::to_string((fg < 8 ? 30 : 90) + kAnsiColour[fg & 7]);
  sgr += ';';
  sgr += std::to_string(40 + kAnsiColour[bg]);
  if (attr & 0x80) sgr += ";5";
  sgr += 'm';
  return sgr;
}

std::string RenderFrame(const Screen* shown, const Screen& wanted, int* terminalAttr) {
  std::string out;
  // Where the terminal's cursor is (0: unknown) and which colours it writes with
  // (-1: unknown).
  int curRow = shown ? shown->CursorRow() : 0;
  int curCol = shown ? shown->CursorCol() : 0;
  int curAttr = terminalAttr ? *terminalAttr : -1;

  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      const Cell& cell = wanted.At(r, c);
      if (shown && shown->At(r, c) == cell) continue;
      if (r == curRow && c > curCol && c - curCol <= kMaxBridge && SameAttr(wanted, r, curCol, c, curAttr)) {
        // A short run of unchanged cells: writing them again is shorter than a
        // move, and keeps words of one line together in the byte stream.
        for (int b = curCol; b < c; ++b) out.append(Cp437Glyph(wanted.At(r, b).ch));
        curCol = c;
      } else if (r != curRow || c != curCol) {
        AppendCursorMove(out, r, c);
        curRow = r;
        curCol = c;
      }
      if (cell.attr != curAttr) {
        out += SgrForAttribute(cell.attr);
        curAttr = cell.attr;
      }
      out.append(Cp437Glyph(cell.ch));
      // After the last column terminals differ (pending wrap or not): treat the
      // position as unknown so that the next write moves first.
      if (c == Screen::kCols) {
        curRow = 0;
        curCol = 0;
      } else {
        ++curCol;
      }
    }
  }
  if (curRow != wanted.CursorRow() || curCol != wanted.CursorCol()) {
    AppendCursorMove(out, wanted.CursorRow(), wanted.CursorCol());
  }
  if (terminalAttr) *terminalAttr = curAttr;
  return out;
}

}  // namespace kestal
