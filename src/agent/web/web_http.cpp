/*
 * Turns raw connection bytes into TWebRequest values with a Beast request parser, and turns
 * TWebResponse values back into HTTP/1.1 bytes. THttpRequestReader gathers incoming bytes in
 * Pending_ and feeds them to a parser that Reset rebuilds for every request. Done or Failed then
 * sticks until Take, which copies the message out with lower-cased header names and keeps any
 * leftover pipelined bytes for Resume. Responses collect headers through Set and are serialized
 * either whole or, for an event stream, as the head alone.
 */
#include "agent/web/web_http.h"

#include <algorithm>
#include <boost/beast/http.hpp>
#include <sstream>

namespace talvesso {

namespace http = boost::beast::http;

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

// Scans every header so duplicates are counted, and points at the first match: two "cookie"
// entries give the first value and *count = 2. Names are compared exactly, so callers pass lower
// case, which is what Take stores.
const std::string* TWebRequest::Header(const std::string& lowerName, int* count) const {
  const std::string* found = nullptr;
  int n = 0;
  for (const auto& [name, value] : Headers) {
    if (name == lowerName) {
      if (!found) found = &value;
      ++n;
    }
  }
  if (count) *count = n;
  return found;
}

// Replaces the first header whose name matches without regard to case, keeping the spelling stored
// first; otherwise appends. Set("content-type", x) after Set("Content-Type", y) leaves one entry.
void TWebResponse::Set(const std::string& name, const std::string& value) {
  for (auto& [n, v] : Headers) {
    if (Lower(n) == Lower(name)) {
      v = value;
      return;
    }
  }
  Headers.emplace_back(name, value);
}

std::string TWebResponse::Serialize(bool keepAlive) const {
  std::ostringstream out;
  if (EventStream) {
    // The head goes out with Connection: keep-alive and no Content-Length, since the body follows
    // later as pushed events; keepAlive plays no part on this path.
    http::response<http::empty_body> head{static_cast<http::status>(Status), 11};
    for (const auto& [name, value] : Headers) head.set(name, value);
    head.set(http::field::connection, "keep-alive");
    out << head.base();
    return out.str();
  }
  http::response<http::string_body> res{static_cast<http::status>(Status), 11};
  for (const auto& [name, value] : Headers) res.set(name, value);
  res.body() = Body;
  // Close forces Connection: close even when the caller would keep the connection; prepare_payload
  // then sets Content-Length from Body.
  res.keep_alive(keepAlive && !Close);
  res.prepare_payload();
  out << res;
  return out.str();
}

TWebResponse PlainResponse(int status, const std::string& text) {
  TWebResponse r;
  r.Status = status;
  r.Set("Content-Type", "text/plain; charset=utf-8");
  r.Body = text + "\n";
  return r;
}

struct THttpRequestReader::TParser {
  http::request_parser<http::string_body> Parser;
};

THttpRequestReader::THttpRequestReader(const TWebLimits& limits) : Limits_(limits) { Reset(); }
THttpRequestReader::~THttpRequestReader() = default;

void THttpRequestReader::Reset() {
  Parser_ = std::make_unique<TParser>();
  Parser_->Parser.header_limit(static_cast<std::uint32_t>(Limits_.HeaderBytes));
  Parser_->Parser.body_limit(Limits_.BodyBytes);
  // Eager parsing lets one put call carry on into the body instead of stopping after the head.
  Parser_->Parser.eager(true);
  Started_ = false;
  State_ = EState::NeedMore;
}

THttpRequestReader::EState THttpRequestReader::Feed(const char* data, size_t size) {
  // Once Done or Failed, the state sticks and new bytes are ignored until Take resets the reader.
  if (State_ != EState::NeedMore) return State_;
  if (size > 0) {
    Pending_.append(data, size);
    Started_ = true;
  }
  auto& p = Parser_->Parser;
  while (!Pending_.empty() && !p.is_done()) {
    boost::beast::error_code ec;
    size_t used = p.put(boost::asio::const_buffer(Pending_.data(), Pending_.size()), ec);
    // Only the bytes the parser consumed are dropped; the rest stay for the next pass or the next
    // pipelined request.
    Pending_.erase(0, used);
    if (ec == http::error::need_more) {
      // Beast wants the whole head in one piece; the header limit bounds what is kept.
      if (!p.is_header_done() && Pending_.size() > Limits_.HeaderBytes) {
        // With the default 8192 HeaderBytes, a head still unfinished after 8193 buffered bytes
        // ends here with 431.
        FailStatus_ = 431;
        return State_ = EState::Failed;
      }
      break;
    }
    if (ec) {
      FailStatus_ = ec == http::error::header_limit ? 431 : ec == http::error::body_limit ? 413 : 400;
      return State_ = EState::Failed;
    }
    if (p.is_header_done()) {
      const auto& fields = p.get().base();
      // The field count is checked once the head is parsed; with the default 64, a 65th field
      // fails with 431.
      if (static_cast<size_t>(std::distance(fields.begin(), fields.end())) > Limits_.HeaderCount) {
        FailStatus_ = 431;
        return State_ = EState::Failed;
      }
    }
    // A put that consumed nothing and raised no error would otherwise loop forever.
    if (used == 0) break;
  }
  if (p.is_done()) return State_ = EState::Done;
  return State_;
}

TWebRequest THttpRequestReader::Take() {
  TWebRequest r;
  auto& m = Parser_->Parser.get();
  r.Method = std::string(m.method_string());
  r.Target = std::string(m.target());
  r.Version = static_cast<int>(m.version());
  for (const auto& field : m.base()) {
    r.Headers.emplace_back(Lower(std::string(field.name_string())), std::string(field.value()));
  }
  r.Body = std::move(m.body());
  r.KeepAlive = m.keep_alive();
  Reset();
  // Reset cleared Started_; bytes of a pipelined request already in Pending_ mark the next request
  // as started.
  Started_ = !Pending_.empty();
  return r;
}

}  // namespace talvesso
