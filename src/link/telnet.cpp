#include "link/telnet.h"

#include <libtelnet.h>

#include <algorithm>
#include <memory>

#include "link/stream.h"

namespace kestal {

namespace {

// What a server door keeps agreed to: it echoes and suppresses go-ahead, and
// binary goes both ways (a DOS caller's CP437 bytes). The client's own
// go-ahead suppression is fine too. libtelnet refuses every option that is not
// here (WONT or DONT), so the client's late answers to the board's TTYPE and
// NAWS requests are turned down and their subnegotiations dropped.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// The longest subnegotiation the engine is given; it holds a few times as
// much, and the options it meets here say their piece in a few dozen bytes.
constexpr size_t kSubnegotiationKept = 4096;

}  // namespace

void SubnegotiationBound::Pass(std::string_view wire, std::string* out) {
  for (const char c : wire) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kData:
        if (byte == TELNET_IAC) state_ = State::kIac;
        break;
      case State::kIac:
        state_ = byte == TELNET_SB                                       ? State::kOption
                 : (byte >= TELNET_WILL && byte <= TELNET_DONT) ? State::kNegotiated
                                                                          : State::kData;
        break;
      case State::kNegotiated:
        state_ = State::kData;
        break;
      case State::kOption:
        state_ = State::kInside;
        kept_ = 0;
        break;
      case State::kInside:
        if (byte == TELNET_IAC) {
          state_ = State::kInsideIac;  // passed on with the byte after it
          continue;
        }
        if (kept_ >= kSubnegotiationKept) continue;
        ++kept_;
        break;
      case State::kInsideIac:
        if (byte == TELNET_SE) {
          state_ = State::kData;
          out->push_back(static_cast<char>(TELNET_IAC));
          break;
        }
        state_ = State::kInside;
        // IAC IAC is a 255 of the subnegotiation. Any other command here is
        // a peer's mistake, which the engine would take for the end of the
        // subnegotiation and pass the rest on as data: it is dropped, and
        // the subnegotiation goes on to its IAC SE.
        if (byte != TELNET_IAC || kept_ >= kSubnegotiationKept) continue;
        ++kept_;
        out->push_back(static_cast<char>(TELNET_IAC));
        break;
    }
    out->push_back(c);
  }
}

TelnetFilter::TelnetFilter() {
  telnet_ = telnet_init(kOptions, &TelnetFilter::OnEvent, 0, this);
  if (telnet_ == nullptr) broken_ = true;
}

TelnetFilter::~TelnetFilter() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetFilter::Receive(std::string_view wire, std::string* data, std::string* answers) {
  if (broken_ || wire.empty()) return;
  data_ = data;
  out_ = answers;
  dataLimit_ = data->size() + wire.size();
  bounded_.clear();
  bound_.Pass(wire, &bounded_);
  if (!bounded_.empty()) telnet_recv(telnet_, bounded_.data(), bounded_.size());
  data_ = nullptr;
  out_ = nullptr;
}

void TelnetFilter::Send(std::string_view data, std::string* wire) {
  if (telnet_ == nullptr || data.empty()) return;
  out_ = wire;
  telnet_send(telnet_, data.data(), data.size());
  out_ = nullptr;
}

void TelnetFilter::Offer(std::string* wire) {
  if (telnet_ == nullptr) return;
  out_ = wire;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  out_ = nullptr;
}

void TelnetFilter::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto* filter = static_cast<TelnetFilter*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      if (!filter->broken_ && filter->data_ != nullptr) {
        // Only ever fewer bytes than came in; the limit holds should anything
        // expand them.
        const size_t room = filter->dataLimit_ - std::min(filter->dataLimit_, filter->data_->size());
        filter->data_->append(event->data.buffer, std::min(room, event->data.size));
      }
      break;
    case TELNET_EV_SEND:
      // Once the input is compressed, the engine goes on reading the rest of
      // the bytes as a stream nobody agreed to: it gets no answers, as it gets
      // no data, however it was chunked.
      if (filter->out_ != nullptr && !(filter->broken_ && filter->data_ != nullptr)) {
        filter->out_->append(event->data.buffer, event->data.size);
      }
      break;
    case TELNET_EV_COMPRESS:
      if (event->compress.state) filter->broken_ = true;
      break;
    default:
      // Commands (IAC AYT, IP, BREAK...), negotiations already answered by the
      // option table, subnegotiations, warnings: nothing for the program.
      break;
  }
}

namespace {

class TelnetLink : public StreamLink {
 public:
  TelnetLink(int fd, std::string label) : number_(fd), label_(std::move(label)) {}

  bool Open(std::string* error) override {
    if (fd_.Get() >= 0) return true;
    // Owned from here on: a link that was never opened closes nothing.
    if (!TakeInheritedFd(number_, label_, error)) return false;
    fd_ = UniqueFd(number_);
    Attach(fd_.Get(), fd_.Get());
    answers_.clear();
    filter_.Offer(&answers_);
    // A link gone already shows at the first look at the carrier.
    Send(answers_);
    return true;
  }

  int HandedOverFd() const override { return number_; }

  void Release() override {}

 protected:
  int Filter(char* bytes, int count) override {
    data_.clear();
    answers_.clear();
    filter_.Receive(std::string_view(bytes, static_cast<size_t>(count)), &data_, &answers_);
    if (!answers_.empty()) Send(answers_);
    if (filter_.Broken()) MarkLost();
    std::copy(data_.begin(), data_.end(), bytes);
    return static_cast<int>(data_.size());
  }

  void Encode(std::string_view data, std::string* wire) override { filter_.Send(data, wire); }

 private:
  int number_;
  std::string label_;
  UniqueFd fd_;
  TelnetFilter filter_;
  std::string data_;
  std::string answers_;
};

}  // namespace

std::unique_ptr<Link> MakeTelnetLink(int fd, const std::string& label) {
  return std::make_unique<TelnetLink>(fd, label);
}

}  // namespace kestal
