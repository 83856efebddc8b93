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

DryRunOperator::DryRunOperator(Operator& op, DryRun& dryRun) : op_(op), dryRun_(dryRun) {
  auto show = [this](const std::string& line) { op_.PrintLine(line); };
  dryRun_.fs_.ShowChangesTo(show);
  dryRun_.commands_.ShowChangesTo(show);
}

DryRunOperator::~DryRunOperator() {
  dryRun_.fs_.ShowChangesTo(nullptr);
  dryRun_.commands_.ShowChangesTo(nullptr);
}

std::string DryRunOperator::AskKey() {
  defaultTaken_ = true;
  return "\r";
}

void DryRunOperator::ShowAnswer(const std::string& answer) {
  op_.ShowAnswer(defaultTaken_ ? answer + kDryRunDefault : answer);
  defaultTaken_ = false;
}

std::string DryRunOperator::ReadLine(int) {
  op_.ShowAnswer("(Enter, the default: a dry run asks nothing)");
  return "";
}

// The operator beneath ends the run itself; should it come back, the run
// still ends here.
void DryRunOperator::StopForSignal() {
  op_.StopForSignal();
  throw RunEnd{};
}

void DryRunOperator::ShowExitScreen() {
  op_.ShowExitScreen();
  throw RunEnd{};
}

void DryRunOperator::AbortRun() {
  op_.AbortRun();
  throw RunEnd{};
}

void DryRunOperator::EndRun() {
  op_.EndRun();
  throw RunEnd{};
}

}  // namespace kestal
