/*
 * Stands in for the operator by taking queued answers and recording what is shown. Text gathers in
 * lines, where lineOpen_ tells whether the next Print extends the last element or starts a new
 * one. The calls that end a run set a flag, record a marker and throw RunEnd, so control does not
 * return to the code under test.
 */
#include "support/fake_operator.h"

#include <algorithm>

namespace kestal::testing {

FakeOperator::FakeOperator(bool doorMode) : doorMode_(doorMode), console_(MakeMemoryConsole()) {}

void FakeOperator::ShowHeading(const std::string& text) {
  headings.push_back(text);
  lineOpen_ = false;
  lines.push_back(text);
}

void FakeOperator::ClearScreen() { lineOpen_ = false; }

void FakeOperator::Print(const std::string& text) {
  if (lineOpen_) {
    lines.back() += text;
  } else {
    lines.push_back(text);
    lineOpen_ = true;
  }
}

void FakeOperator::NewLines(int count) {
  for (int i = 0; i < count; ++i) {
    // With "x" still open, a count of 2 closes that line and then adds one empty line.
    if (!lineOpen_) lines.emplace_back();
    lineOpen_ = false;
  }
}

std::string FakeOperator::AskKey() {
  // ShowExitScreen throws, so front() below is not reached with an empty queue.
  if (answers_.empty()) ShowExitScreen();
  std::string a = answers_.front();
  answers_.pop_front();
  return a;
}

std::string FakeOperator::ReadLine(int) {
  if (answers_.empty()) ShowExitScreen();
  std::string a = answers_.front();
  answers_.pop_front();
  // The Enter that ends the input also ends the prompt's line, so the next Print starts a new one.
  lineOpen_ = false;
  // Enter alone types an empty line: no console hands a line end to the caller.
  if (a == "\r") a.clear();
  return a;
}

void FakeOperator::PlaceText(int row, int col, const std::string& text) {
  placed.push_back(std::to_string(row) + "," + std::to_string(col) + ":" + text);
}

void FakeOperator::CheckForAbort() {
  ++checks;
  // EscAfter(2) lets two calls pass, counting 2, 1, 0, and the third ends the run. The counter
  // goes to -1 before the throw so that later calls pass again.
  if (escAfter_ == 0) {
    escAfter_ = -1;
    ShowExitScreen();
  }
  if (escAfter_ > 0) --escAfter_;
}

void FakeOperator::ShowStartScreen() {
  lineOpen_ = false;
  lines.push_back("<start screen>");
}

void FakeOperator::ShowExitScreen() {
  exited = true;
  lines.push_back("<exit screen>");
  throw RunEnd{};
}

void FakeOperator::AbortRun() {
  aborted = true;
  lines.push_back("<abort run>");
  throw RunEnd{};
}

void FakeOperator::StopForSignal() {
  stopped = true;
  lines.push_back("<stopped by signal>");
  throw RunEnd{};
}

void FakeOperator::EndRun() {
  ended = true;
  lines.push_back("<end run>");
  throw RunEnd{};
}

int FakeOperator::RunCommand(const std::string& commandLine) {
  commands.push_back(commandLine);
  if (onCommand) onCommand(commandLine);
  // The status is asked for after onCommand has run, so it can depend on what that did.
  return commandStatus ? commandStatus(commandLine) : 0;
}

void FakeOperator::Warn(const std::string& text) {
  warnings.push_back(text);
  lineOpen_ = false;
  lines.push_back(text);
}

bool FakeOperator::Showed(const std::string& text) const {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

}  // namespace kestal::testing
