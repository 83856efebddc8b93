#include "screen/screen.h"

#include <algorithm>

namespace kestal {

namespace {

constexpr uint8_t kBlinkBit = 0x80;

}  // namespace

Screen::Screen() {
  for (auto& row : cells_) row.fill(Cell{});
}

void Screen::SetColours(int foreground, int background) {
  // As on the PC: foreground 16 and up blink; the background has three bits.
  uint8_t attr = static_cast<uint8_t>(((background & 0x07) << 4) | (foreground & 0x0F));
  if (foreground & 0x10) attr |= kBlinkBit;
  attr_ = attr;
}

void Screen::SetTextWindow(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  if (bottom < top) std::swap(top, bottom);
  top_ = top;
  bottom_ = bottom;
  row_ = top_;
  col_ = 1;
  pending_wrap_ = false;
}

void Screen::ClearWindow() {
  const Cell blank{' ', attr_};
  for (int r = top_; r <= bottom_; ++r) cells_[r - 1].fill(blank);
  row_ = top_;
  col_ = 1;
  pending_wrap_ = false;
}

void Screen::Locate(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
  pending_wrap_ = false;
}

void Screen::RestoreCursor(const CursorState& state) {
  Locate(state.row, state.col);
  pending_wrap_ = state.pendingWrap && col_ == kCols;
}

namespace {

// The bytes Print gives a meaning of their own; every other one is a glyph.
bool IsControlled(uint8_t ch) { return ch == '\r' || ch == '\n' || ch == '\b' || ch == '\a' || ch == '\t'; }

}  // namespace

void Screen::Print(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto ch = static_cast<uint8_t>(text[i]);
    if (!pending_wrap_ && !IsControlled(ch)) {
      // A run of glyphs that fits on the rest of the row goes in at once: a
      // progress line rewritten for every entry of a long listing is cheap.
      const size_t room = static_cast<size_t>(kCols - col_ + 1);
      size_t run = 1;
      while (run < room && i + run < text.size() && !IsControlled(static_cast<uint8_t>(text[i + run]))) ++run;
      Cell* cell = &cells_[row_ - 1][col_ - 1];
      for (size_t k = 0; k < run; ++k) cell[k] = Cell{static_cast<uint8_t>(text[i + k]), attr_};
      col_ += static_cast<int>(run);
      if (col_ > kCols) {
        col_ = kCols;
        pending_wrap_ = true;
      }
      i += run;
      continue;
    }
    ++i;
    switch (ch) {
      case '\r':
        col_ = 1;
        pending_wrap_ = false;
        break;
      case '\n':
        NewLine();
        break;
      case '\b':
        if (pending_wrap_) {
          pending_wrap_ = false;  // back onto the last column itself
        } else if (col_ > 1) {
          --col_;
        }
        break;
      case '\a':
        break;
      case '\t': {
        const int stop = std::min(kCols, ((col_ - 1) / 8 + 1) * 8 + 1);
        if (pending_wrap_ || col_ == kCols) {
          PutByte(' ');
        } else {
          while (col_ < stop) PutByte(' ');
        }
        break;
      }
      default:
        PutByte(ch);
        break;
    }
  }
}

void Screen::PutByte(uint8_t ch) {
  if (pending_wrap_) NewLine();
  cells_[row_ - 1][col_ - 1] = Cell{ch, attr_};
  if (col_ == kCols) {
    pending_wrap_ = true;
  } else {
    ++col_;
  }
}

void Screen::NewLine() {
  pending_wrap_ = false;
  col_ = 1;
  if (row_ == bottom_) {
    ScrollUp(top_, bottom_, attr_);
  } else if (row_ < kRows) {
    // Below the window (the status rows) the cursor stops at the last row.
    ++row_;
  }
}

void Screen::ScrollUp(int top, int bottom, uint8_t fill) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  if (bottom < top) return;
  for (int r = top; r < bottom; ++r) cells_[r - 1] = cells_[r];
  cells_[bottom - 1].fill(Cell{' ', fill});
}

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(kCols);
  for (const Cell& cell : cells_[row - 1]) text.push_back(static_cast<char>(cell.ch));
  return text;
}

}  // namespace kestal
