#include "screen/ansi_interpreter.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kestal {

namespace {

using State = AnsiInterpreter::State;

// What a byte is to the parser once a sequence has begun. In plain text every
// byte but ESC is printed, so the classes matter only inside a sequence.
enum class ByteClass : uint8_t {
  kEscape,        // ESC: a new sequence
  kCancel,        // CAN, SUB: the sequence is dropped
  kExecute,       // CR, LF, BS, TAB, BEL: act as in plain text
  kControl,       // other control codes and DEL: dropped
  kDigit,         // 0-9
  kSeparator,     // ;
  kColon,         // : (sub-parameters, none of ours)
  kPrivate,       // < = > ?
  kIntermediate,  // blank to /
  kBracket,       // [ after ESC
  kFinal,         // @ to ~
  kHigh,          // 128..255: not part of any sequence
  kCount
};

ByteClass Classify(uint8_t c) {
  switch (c) {
    case 0x1B: return ByteClass::kEscape;
    case 0x18:
    case 0x1A: return ByteClass::kCancel;
    case '\r':
    case '\n':
    case '\b':
    case '\t':
    case '\a': return ByteClass::kExecute;
    case ';': return ByteClass::kSeparator;
    case ':': return ByteClass::kColon;
    case '[': return ByteClass::kBracket;
    default: break;
  }
  if (c < 0x20 || c == 0x7F) return ByteClass::kControl;
  if (c >= 0x80) return ByteClass::kHigh;
  if (c >= '0' && c <= '9') return ByteClass::kDigit;
  if (c >= '<' && c <= '?') return ByteClass::kPrivate;
  if (c < 0x30) return ByteClass::kIntermediate;
  return ByteClass::kFinal;
}

enum class Action : uint8_t {
  kNone,
  kExecute,   // the control code acts on the screen
  kPrint,     // the byte is text (and ends the sequence)
  kBeginCsi,  // clear the parameters
  kDigit,     // add a digit to the current parameter
  kNextParam,
  kPrivate,   // a marker: private at the start, malformed elsewhere
  kDispatch,  // the final byte of a control sequence
};

struct Transition {
  Action action;
  State next;
};

constexpr int kStates = 4;
constexpr int kClasses = static_cast<int>(ByteClass::kCount);

// The parser's transitions inside a sequence, by state and byte class (the
// ground state's row is used only for ESC; other bytes there are printed in
// runs). Order of the columns as in ByteClass.
constexpr Transition kTransitions[kStates][kClasses] = {
    // kGround
    {
        {Action::kNone, State::kEscape},     // ESC
        {Action::kPrint, State::kGround},    // CAN SUB
        {Action::kPrint, State::kGround},    // CR LF BS TAB BEL
        {Action::kPrint, State::kGround},    // other controls
        {Action::kPrint, State::kGround},    // digit
        {Action::kPrint, State::kGround},    // ;
        {Action::kPrint, State::kGround},    // :
        {Action::kPrint, State::kGround},    // < = > ?
        {Action::kPrint, State::kGround},    // intermediate
        {Action::kPrint, State::kGround},    // [
        {Action::kPrint, State::kGround},    // final
        {Action::kPrint, State::kGround},    // high
    },
    // kEscape: only ESC [ is ours; other escape sequences are swallowed.
    {
        {Action::kNone, State::kEscape},
        {Action::kNone, State::kGround},
        {Action::kExecute, State::kEscape},
        {Action::kNone, State::kEscape},
        {Action::kNone, State::kGround},
        {Action::kNone, State::kGround},
        {Action::kNone, State::kGround},
        {Action::kNone, State::kGround},
        {Action::kNone, State::kEscape},
        {Action::kBeginCsi, State::kCsiParam},
        {Action::kNone, State::kGround},
        {Action::kPrint, State::kGround},
    },
    // kCsiParam
    {
        {Action::kNone, State::kEscape},
        {Action::kNone, State::kGround},
        {Action::kExecute, State::kCsiParam},
        {Action::kNone, State::kCsiParam},
        {Action::kDigit, State::kCsiParam},
        {Action::kNextParam, State::kCsiParam},
        {Action::kNone, State::kCsiIgnore},
        {Action::kPrivate, State::kCsiParam},
        {Action::kNone, State::kCsiIgnore},
        {Action::kDispatch, State::kGround},
        {Action::kDispatch, State::kGround},
        {Action::kPrint, State::kGround},
    },
    // kCsiIgnore: a sequence we cannot read, swallowed up to its final byte.
    {
        {Action::kNone, State::kEscape},
        {Action::kNone, State::kGround},
        {Action::kExecute, State::kCsiIgnore},
        {Action::kNone, State::kCsiIgnore},
        {Action::kNone, State::kCsiIgnore},
        {Action::kNone, State::kCsiIgnore},
        {Action::kNone, State::kCsiIgnore},
        {Action::kNone, State::kCsiIgnore},
        {Action::kNone, State::kCsiIgnore},
        {Action::kNone, State::kGround},
        {Action::kNone, State::kGround},
        {Action::kPrint, State::kGround},
    },
};

constexpr int kMaxParamValue = 9999;

// ANSI colour index to PC colour number: the two palettes order red and blue
// (and so yellow and cyan) the other way round.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

struct AnsiInterpreter::Handler {
  char final;
  void (AnsiInterpreter::*run)();
};

const AnsiInterpreter::Handler AnsiInterpreter::kCsiTable[] = {
    {'A', &AnsiInterpreter::CursorUp},       {'B', &AnsiInterpreter::CursorDown},
    {'C', &AnsiInterpreter::CursorForward},  {'D', &AnsiInterpreter::CursorBack},
    {'H', &AnsiInterpreter::CursorPosition}, {'f', &AnsiInterpreter::CursorPosition},
    {'J', &AnsiInterpreter::EraseDisplay},   {'K', &AnsiInterpreter::EraseLine},
    {'m', &AnsiInterpreter::SelectGraphics}, {'s', &AnsiInterpreter::SaveCursor},
    {'u', &AnsiInterpreter::RestoreCursor},
};

void AnsiInterpreter::Write(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (state_ == State::kGround) {
      // Plain text goes to the screen in runs, up to the next ESC.
      const void* esc = std::memchr(bytes.data() + i, 0x1B, bytes.size() - i);
      const size_t end = esc ? static_cast<size_t>(static_cast<const char*>(esc) - bytes.data()) : bytes.size();
      if (end > i) screen_.Print(bytes.substr(i, end - i));
      if (end == bytes.size()) return;
      state_ = State::kEscape;
      i = end + 1;
      continue;
    }
    const auto c = static_cast<uint8_t>(bytes[i++]);
    const Transition t = kTransitions[static_cast<int>(state_)][static_cast<int>(Classify(c))];
    state_ = t.next;
    switch (t.action) {
      case Action::kNone:
        break;
      case Action::kExecute:
      case Action::kPrint:
        screen_.Print(std::string_view(reinterpret_cast<const char*>(&c), 1));
        break;
      case Action::kBeginCsi:
        params_.fill(0);
        paramCount_ = 0;
        privateMarker_ = false;
        break;
      case Action::kDigit:
        if (paramCount_ == 0) paramCount_ = 1;
        if (paramCount_ <= kMaxParams) {
          int& p = params_[paramCount_ - 1];
          p = std::min(p * 10 + (c - '0'), kMaxParamValue);
        }
        break;
      case Action::kNextParam:
        // "ESC[;5H": the empty first parameter counts too.
        if (paramCount_ == 0) paramCount_ = 1;
        paramCount_ = std::min(paramCount_ + 1, kMaxParams + 1);
        break;
      case Action::kPrivate:
        if (paramCount_ == 0 && !privateMarker_) {
          privateMarker_ = true;
        } else {
          state_ = State::kCsiIgnore;
        }
        break;
      case Action::kDispatch:
        if (!privateMarker_) Dispatch(c);
        break;
    }
  }
}

void AnsiInterpreter::Dispatch(uint8_t final) {
  for (const Handler& h : kCsiTable) {
    if (static_cast<uint8_t>(h.final) == final) {
      (this->*h.run)();
      return;
    }
  }
}

int AnsiInterpreter::Param(int index, int fallback) const {
  if (index >= paramCount_ || index >= kMaxParams || params_[index] == 0) return fallback;
  return params_[index];
}

void AnsiInterpreter::CursorUp() { screen_.Locate(screen_.CursorRow() - Param(0, 1), screen_.CursorCol()); }

void AnsiInterpreter::CursorDown() { screen_.Locate(screen_.CursorRow() + Param(0, 1), screen_.CursorCol()); }

void AnsiInterpreter::CursorForward() { screen_.Locate(screen_.CursorRow(), screen_.CursorCol() + Param(0, 1)); }

void AnsiInterpreter::CursorBack() { screen_.Locate(screen_.CursorRow(), screen_.CursorCol() - Param(0, 1)); }

void AnsiInterpreter::CursorPosition() { screen_.Locate(Param(0, 1), Param(1, 1)); }

void AnsiInterpreter::EraseDisplay() {
  if (paramCount_ >= 1 && params_[0] == 2) screen_.ClearWindow();
}

void AnsiInterpreter::EraseLine() {
  if (paramCount_ >= 1 && params_[0] != 0) return;
  // Blanks from the cursor to column 80, in the current colours; the last one
  // leaves a wrap pending but never scrolls, and the cursor goes back.
  const Screen::CursorState at = screen_.SaveCursor();
  screen_.Locate(at.row, at.col);
  screen_.Print(std::string(static_cast<size_t>(Screen::kCols - at.col + 1), ' '));
  screen_.RestoreCursor(at);
}

void AnsiInterpreter::SelectGraphics() {
  const int count = std::clamp(paramCount_, 1, kMaxParams);
  for (int i = 0; i < count; ++i) {
    const int p = params_[i];
    if (p == 0) {
      bright_ = blink_ = false;
      foreground_ = 7;
      background_ = 0;
    } else if (p == 1) {
      bright_ = true;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 22) {
      bright_ = false;
    } else if (p == 25) {
      blink_ = false;
    } else if (p >= 30 && p <= 37) {
      foreground_ = p - 30;
    } else if (p == 39) {
      foreground_ = 7;
    } else if (p >= 40 && p <= 47) {
      background_ = p - 40;
    } else if (p == 49) {
      background_ = 0;
    }
  }
  ApplyColours();
}

void AnsiInterpreter::ApplyColours() {
  const int foreground = kAnsiToPc[foreground_] + (bright_ ? 8 : 0) + (blink_ ? 16 : 0);
  screen_.SetColours(foreground, kAnsiToPc[background_]);
}

void AnsiInterpreter::SaveCursor() { saved_ = screen_.SaveCursor(); }

void AnsiInterpreter::RestoreCursor() { screen_.RestoreCursor(saved_); }

}  // namespace kestal
