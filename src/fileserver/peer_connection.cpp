#include "fileserver/peer_connection.h"

#include <asio/write.hpp>
#include <cstring>

#include "fileserver/home_network.h"
#include "fileserver/protocol_words.h"
#include "platform/memory.h"

namespace talvesso {

namespace {
// Requests are a few short lines; a longer line is gathered over several reads.
constexpr size_t kReadBufferBytes = 16384;

// The read buffer has pages of its own, given back to the system when the connection goes:
// from the heap, thousands of short-lived connections would leave their buffers behind as
// fragments the process keeps.
char* MapBuffer() { return platform::AllocatePages(kReadBufferBytes); }
}  // namespace

void TPeerConnection::TBufferUnmap::operator()(char* pages) const {
  platform::FreePages(pages, kReadBufferBytes);
}

TPeerConnection::TPeerConnection(asio::ip::tcp::socket socket)
    : Socket_(std::move(socket)), Fd_(Socket_.native_handle()), Buffer_(MapBuffer()) {
  std::error_code ec;
  const asio::ip::tcp::endpoint peer = Socket_.remote_endpoint(ec);
  PeerOnHomeNetwork_ = !ec && OnHomeNetwork(peer.address());
}

TPeerConnection::~TPeerConnection() { Release(); }

TPeerConnection::TReadResult TPeerConnection::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    const char* begin = Buffer_.get() + Begin_;
    const char* end = Buffer_.get() + End_;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
    const size_t take = (lf ? lf : end) - begin;
    if (line.size() + take > protocol::kMaxLineBytes) return TReadResult::TooLong;
    line.append(begin, take);
    if (lf) {
      Begin_ += take + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return TReadResult::Line;
    }
    Begin_ = End_ = 0;
    std::error_code ec;
    const size_t n = Socket_.read_some(asio::buffer(Buffer_.get(), kReadBufferBytes), ec);
    if (ec == asio::error::eof) return TReadResult::Closed;
    if (ec) return TReadResult::Error;
    End_ = n;
  }
}

bool TPeerConnection::SendLine(std::string_view text) {
  // One write for the text and its line end, so a reply never goes out in pieces.
  std::string out;
  out.reserve(text.size() + 2);
  out.append(text).append("\r\n");
  return SendBytes(out.data(), out.size());
}

bool TPeerConnection::SendBytes(const char* data, size_t size) {
  std::error_code ec;
  asio::write(Socket_, asio::buffer(data, size), ec);
  return !ec;
}

TPeerConnection::TBlockResult TPeerConnection::SendFileBlock(const platform::TFile& file,
                                                             int64_t& offset, size_t count,
                                                             size_t& sent) {
  return platform::SendFileBlock(Fd_, file, offset, count, sent);
}

void TPeerConnection::SetCork(bool on) {
  platform::SetCork(Fd_, on);  // a hint; failure is harmless
}

void TPeerConnection::Close() {
  std::lock_guard lock(Mutex_);
  if (Closed_ || Released_) return;
  Closed_ = true;
  platform::ShutdownSocket(Fd_);
}

bool TPeerConnection::Closed() const {
  std::lock_guard lock(Mutex_);
  return Closed_;
}

void TPeerConnection::Release() {
  std::lock_guard lock(Mutex_);
  if (Released_) return;
  Released_ = Closed_ = true;
  std::error_code ignored;
  Socket_.close(ignored);
}

}  // namespace talvesso
