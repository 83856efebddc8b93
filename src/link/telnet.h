#pragma once

// The telnet side of a telnet:N link, without I/O: bytes from the wire in, the
// caller's data and our answers out; data for the caller in, wire bytes out.
// The protocol engine is libtelnet; this is the glue. The board has usually
// negotiated the session before it hands the socket over; at the start we
// offer only to echo and to suppress go-ahead (Offer), so that a client that
// the board left in line mode goes to character mode, while one that agreed
// already sees nothing it does not expect. Requests are answered as a server
// door keeps them (we echo, suppress go-ahead, binary both ways) and every
// other option is refused. Commands,
// negotiations and subnegotiations (of any length) never reach the data, IAC
// IAC is one 255,
// and a 255 sent is doubled.

#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace kestal {

// Cuts every subnegotiation (IAC SB ... IAC SE) of the wire down to what the
// engine can hold, and drops what a peer sends between IAC and SE inside one
// that is neither: the engine would give up on such a subnegotiation and pass
// the rest of it on as the caller's keys. Everything outside subnegotiations
// passes as it is; a command torn across calls completes on the next.
class SubnegotiationBound {
 public:
  void Pass(std::string_view wire, std::string* out);

 private:
  enum class State { kData, kIac, kNegotiated, kOption, kInside, kInsideIac };
  State state_ = State::kData;
  size_t kept_ = 0;  // payload bytes of the subnegotiation passed on
};

class TelnetFilter {
 public:
  TelnetFilter();
  ~TelnetFilter();
  TelnetFilter(const TelnetFilter&) = delete;
  TelnetFilter& operator=(const TelnetFilter&) = delete;

  // Appends the data bytes of `wire` to *data (never more bytes than `wire`
  // holds) and the answers owed to the peer to *answers. A command torn across
  // calls completes on the next.
  void Receive(std::string_view wire, std::string* data, std::string* answers);
  // Appends the wire form of `data` to *wire.
  void Send(std::string_view data, std::string* wire);
  // Appends our offer to echo and to suppress go-ahead (IAC WILL ECHO, IAC
  // WILL SGA) to *wire; the client's agreement then needs no answer.
  void Offer(std::string* wire);

  // The peer started compressing what it sends, which no one agreed to and
  // which could not be followed within the bytes received: the link is to be
  // given up. Nothing more comes out of Receive.
  bool Broken() const { return broken_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);

  telnet_t* telnet_ = nullptr;
  std::string* data_ = nullptr;
  std::string* out_ = nullptr;
  size_t dataLimit_ = 0;
  bool broken_ = false;
  SubnegotiationBound bound_;
  std::string bounded_;  // the wire as the engine gets it
};

}  // namespace kestal
