// The ANSI screen writer of a door's local screen: any bytes, in any chunking,
// give the same screen as written at once.
#include <cstdint>
#include <cstdlib>

#include "screen/ansi_interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = data[0] % 16 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  kestal::Screen whole;
  kestal::AnsiInterpreter(whole).Write(bytes);

  kestal::Screen pieces;
  kestal::AnsiInterpreter writer(pieces);
  for (size_t at = 0; at < bytes.size(); at += chunk) writer.Write(bytes.substr(at, chunk));

  if (!(whole == pieces)) abort();
  if (whole.CursorRow() < 1 || whole.CursorRow() > 25 || whole.CursorCol() < 1 || whole.CursorCol() > 80) abort();
  return 0;
}
