/*
 * Turns what the recording halves collected into lines for the screen. The constructor hooks both
 * halves to changes_, where each recorded change waits; the next wrapped call that flushes prints
 * the waiting lines, then hands on to the operator beneath. ClosingLines reads the halves directly
 * and needs no operator.
 */
#include "app/dry_run.h"

#include "host/run_end.h"

namespace kestal {

std::vector<std::string> DryRun::ClosingLines() {
  const bool commands = !commands_.Commands().empty();
  std::vector<std::string> lines{
      "Dry run: nothing was changed. A run with the same options, each question taking its default, would do this.",
      commands ? "Files a run would change, besides what the commands below would make:" : "Files a run would change:",
  };
  std::vector<std::string> files = fs_.NetChanges();
  if (files.empty()) lines.emplace_back("  none");
  for (const std::string& file : files) lines.push_back("  " + file);
  if (commands) {
    lines.emplace_back("Commands a run would run:");
    for (const std::string& command : commands_.Commands()) lines.push_back("  " + command);
  }
  return lines;
}

// The callbacks capture this, so the destructor unhooks them, and the DryRun must outlive this
// operator.
DryRunOperator::DryRunOperator(Operator& op, DryRun& dryRun) : op_(op), dryRun_(dryRun) {
  auto show = [this](const std::string& line) { changes_.push_back(line); };
  dryRun_.fs_.ShowChangesTo(show);
  dryRun_.commands_.ShowChangesTo(show);
}

DryRunOperator::~DryRunOperator() {
  dryRun_.fs_.ShowChangesTo(nullptr);
  dryRun_.commands_.ShowChangesTo(nullptr);
}

void DryRunOperator::ShowChanges() {
  std::vector<std::string> lines;
  // Emptying changes_ before printing means that a PrintLine which throws to end the run leaves
  // nothing to be shown twice by a later flush.
  lines.swap(changes_);
  for (const std::string& line : lines) op_.PrintLine(line);
}

std::string DryRunOperator::AskKey() {
  ShowChanges();
  // Stays set until the next ShowAnswer, which adds the note and clears it, so an answer shown
  // without a question before it carries no note.
  defaultTaken_ = true;
  return "\r";
}

void DryRunOperator::ShowAnswer(const std::string& answer) {
  ShowChanges();
  op_.ShowAnswer(defaultTaken_ ? answer + kDryRunDefault : answer);
  defaultTaken_ = false;
}

std::string DryRunOperator::ReadLine(int) {
  ShowChanges();
  op_.ShowAnswer("(Enter, the default: a dry run asks nothing)");
  return "";
}

int DryRunOperator::RunCommand(const std::string& commandLine) {
  ShowChanges();
  const int status = op_.RunCommand(commandLine);
  // The first flush shows changes from before the command, this one whatever the command itself
  // recorded.
  ShowChanges();
  return status;
}

// The operator beneath ends the run itself; should it come back, the run
// still ends here.
void DryRunOperator::StopForSignal() {
  ShowChanges();
  op_.StopForSignal();
  throw RunEnd{};
}

void DryRunOperator::ShowExitScreen() {
  ShowChanges();
  op_.ShowExitScreen();
  throw RunEnd{};
}

void DryRunOperator::AbortRun() {
  ShowChanges();
  op_.AbortRun();
  throw RunEnd{};
}

void DryRunOperator::EndRun() {
  op_.EndRun();
  throw RunEnd{};
}

}  // namespace kestal
