// The telnet input filter of a telnet:N link: bytes from the caller's wire, in
// any chunking, give the same data and answers as received at once.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = data[0] % 16 + 1;
  const std::string_view wire(reinterpret_cast<const char*>(data + 1), size - 1);

  kestal::TelnetFilter whole;
  std::string wholeData, wholeAnswers;
  whole.Receive(wire, &wholeData, &wholeAnswers);
  if (wholeData.size() > wire.size()) abort();

  kestal::TelnetFilter pieces;
  std::string pieceData, pieceAnswers;
  for (size_t at = 0; at < wire.size(); at += chunk) pieces.Receive(wire.substr(at, chunk), &pieceData, &pieceAnswers);
  if (pieceData != wholeData || pieceAnswers != wholeAnswers || pieces.Broken() != whole.Broken()) abort();

  // What we send reads back as it was, with nothing to answer.
  std::string sent;
  whole.Send(wholeData, &sent);
  kestal::TelnetFilter echo;
  std::string echoed, answers;
  echo.Receive(sent, &echoed, &answers);
  if (echoed != wholeData || !answers.empty()) abort();
  return 0;
}
