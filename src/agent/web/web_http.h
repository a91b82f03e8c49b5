// One HTTP/1.1 request at a time, read with Boost.Beast's parser from bytes the connection
// hands over (the agent's loop is standalone Asio, so Beast never touches a socket), and the
// answer written with Beast's serializer. The limits make a huge or malformed request end with
// a clear status instead of memory or time spent on it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace talvesso {

struct TWebLimits {
  size_t HeaderBytes = 8 * 1024;
  size_t BodyBytes = 64 * 1024;
  size_t HeaderCount = 64;
  int IdleSeconds = 15;         // no byte of a started request for this long: 408
  int RequestSeconds = 30;      // a request not whole after this long: 408
  int KeepAliveSeconds = 60;    // an idle kept-alive connection is closed quietly
  size_t Connections = 64;      // beyond this a new connection gets 503
  size_t EventStreams = 16;     // live streams at once
};

struct TWebRequest {
  std::string Method;           // as sent ("GET")
  std::string Target;           // path and query as sent
  int Version = 11;             // 10 or 11
  std::vector<std::pair<std::string, std::string>> Headers;  // names in lower case
  std::string Body;
  bool KeepAlive = true;

  // The value of a header; nullptr when missing. Sets *count to how often it came.
  const std::string* Header(const std::string& lowerName, int* count = nullptr) const;
};

struct TWebResponse {
  int Status = 200;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  bool Close = false;           // close the connection after it
  bool EventStream = false;     // the head only; the connection becomes a live event stream

  void Set(const std::string& name, const std::string& value);
  // The whole answer as bytes (for an event stream, the head alone).
  std::string Serialize(bool keepAlive) const;
};

TWebResponse PlainResponse(int status, const std::string& text);

class THttpRequestReader {
 public:
  enum class EState { NeedMore, Done, Failed };

  explicit THttpRequestReader(const TWebLimits& limits);
  ~THttpRequestReader();

  // Takes bytes from the connection. Done: Take() gives the request; Failed: FailStatus() is
  // the status to answer before closing (400, 413 or 431).
  EState Feed(const char* data, size_t size);
  // Parses what is left over from earlier bytes (a pipelined next request).
  EState Resume() { return Feed(nullptr, 0); }
  TWebRequest Take();
  int FailStatus() const { return FailStatus_; }
  // Some bytes of a request came and it is not whole yet.
  bool Started() const { return !Pending_.empty() || Started_; }

 private:
  struct TParser;
  void Reset();

  TWebLimits Limits_;
  std::unique_ptr<TParser> Parser_;
  std::string Pending_;
  bool Started_ = false;
  int FailStatus_ = 0;
  EState State_ = EState::NeedMore;
};

}  // namespace talvesso
