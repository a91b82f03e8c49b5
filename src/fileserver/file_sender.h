// The sender of one download request: checks, registration with the backend, streaming in
// 32768-byte blocks with live progress, and the volume report at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fileserver/peer_connection.h"
#include "fileserver/file_server.h"
#include "fileserver/peer_session.h"
#include "store/server_config.h"

namespace talvesso {

class TFileSender {
 public:
  TFileSender(TFileServer& module, TPeerSession& session, const TSendRequest& request)
      : Module_(module), Session_(session), Request_(request) {}

  // Serves the request on the session's sender thread. Returns false when the connection
  // must be closed (backend refusal, a file that cannot be opened or read, a stop request).
  bool SendFile();

 private:
  struct TStreamResult {
    bool Aborted = false;
    bool WriteFailed = false;
  };
  // The steps of SendFile. Check: false when the request was refused (the reply is sent).
  bool Check(const TServerConfig& settings, std::string& path, int64_t& size);
  // The backend's answer (100 accepted, 200 no points, other refusals), or -1 when the
  // connection ended or a stop came while waiting for the turn.
  int Register(const TServerConfig& settings);
  bool EndUnregistered();
  TStreamResult SendHeaderAndFile(const TServerConfig& settings, const std::string& path,
                                  int64_t size, uint32_t tick0);
  TStreamResult Stream(const platform::TFile& file, int64_t size, uint32_t tick0, int64_t& position);
  TPeerConnection::TBlockResult ReadAndSendBlock(const platform::TFile& file, int64_t& offset, size_t count,
                                                 size_t& sent);
  // Ends the row, closes the file, reports the volume; SendFile's result.
  bool Finish(const TServerConfig& settings, TStreamResult result);
  void Notify(const TTransferRowView& view) { Module_.NotifyRowChanged(view); }

  TFileServer& Module_;
  TPeerSession& Session_;
  const TSendRequest& Request_;
  platform::TFile File_;            // the file being sent
  std::unique_ptr<char[]> Buffer_;  // only for file systems without sendfile
};

// round(numerator / denominator), a half going to the even neighbour; denominator > 0.
int64_t DivideRoundHalfEven(int64_t numerator, int64_t denominator);

}  // namespace talvesso
