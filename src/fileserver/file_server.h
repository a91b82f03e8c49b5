// The file server: the listener, one session per connection, the shared state of all
// transfers (speed cells, transfer rows, the download-start lock) and the status summary.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/file_server_observer.h"
#include "fileserver/listen_result.h"
#include "fileserver/protocol_words.h"
#include "fileserver/shared_roots.h"
#include "fileserver/transfer_store.h"
#include "fileserver/upload_pacer.h"
#include "store/server_config.h"
#include "webclient/service_api.h"

namespace talvesso {

class TPeerSession;
struct TSendRequest;

class TFileServer {
 public:
  // `observer` may be null. All three must outlive the module.
  TFileServer(TSettings& settings, TDownloadBackend& backend, TFileServerObserver* observer);
  // Stops the listener (bounded as StopListener) and waits for the threads still ending, which
  // by then only return from abandoned backend calls.
  ~TFileServer();
  TFileServer(const TFileServer&) = delete;
  TFileServer& operator=(const TFileServer&) = delete;

  // Binds a throw-away listener on `port` (0: the system picks one) and returns the port
  // bound, or -1 with `error` set when it cannot be bound.
  static int32_t CheckPort(int32_t port, std::string* error = nullptr);

  // Listens on `port` on every local IPv4 and IPv6 address, backlog 15. Beyond `maxConn`
  // open connections (0: no limit) a new one is closed at once without a byte.
  // `Listening` is set only when it Started.
  TListenResult StartListener(int32_t port, int32_t maxConn);
  // Closes the listener and every connection. Requests that had not registered with the
  // backend end as cancelled without a backend call; transfers that had send their volume
  // reports. Returns within 5 seconds whatever the backend does: calls still under way then
  // are abandoned. True when the listener is no longer active. A fresh start works afterwards.
  bool StopListener();

  // Serves one accepted connection on the calling thread until it has ended (its session
  // counts among the live ones meanwhile). The listener runs each connection this way on a
  // thread of its own.
  void ServeConnection(asio::ip::tcp::socket socket);

  // The shared folders in use (UTF-8 paths); replaceable while listening. Only regular files
  // inside them are served; anything else is answered as a missing file.
  void SetSharedRoots(std::vector<std::string> rootsUtf8) { Roots_.Replace(std::move(rootsUtf8)); }

  bool Listening() const { return Listening_.load(); }
  int32_t ListenPort() const { return ListenPort_.load(); }
  int32_t ListenMaxConn() const { return ListenMaxConn_.load(); }
  // The port actually bound by the running listener (differs from ListenPort for port 0).
  int32_t LocalPort() const { return LocalPort_.load(); }
  int32_t SessionCount() const { return SessionCount_.load(); }

  // The transfer rows.
  TTransferStore& StatusRecords() { return Records_; }
  void ClearStatusRecords() { Records_.Clear(); }
  // Joins the threads of connections that have ended. Sessions leave the session list by
  // themselves when their connection ends.
  void ClearSessions();

  // Total of the positive speed cells; with no session, zeroes every cell and gives 0.
  int32_t SumSpeeds();
  // Recomputes the summary, keeps LastServerBps, tells the observer.
  void UpdateTransferSummary();
  // The last positive total send rate (bytes per second); 0 until there was one.
  int32_t LastServerBps() const { return LastServerBps_.load(); }

  // Counted as they happen, over every run since the server was made: file bytes put on the
  // line, downloads sent to their last byte, and the download reports on their way to the
  // backend now (each sender waits for its own).
  uint64_t BytesSent() const { return BytesSent_.load(); }
  uint64_t DownloadsCompleted() const { return DownloadsCompleted_.load(); }
  int32_t ReportsUnderWay() const { return ReportsUnderWay_.load(); }

  // What all senders together may put on the line, in bytes per second (0: no limit);
  // applies at once, also while sharing.
  void SetUploadLimit(int64_t bytesPerSecond) { Pacer_.SetUploadLimit(bytesPerSecond); }
  int64_t UploadLimit() const { return Pacer_.UploadLimit(); }
  // Without a limit, the automatic mode holds the total just below the rate at which the
  // line's queue grows by more than `targetDelayUs`.
  void SetAutomaticPacing(bool on, int64_t targetDelayUs = TUploadPacer::kDefaultTargetDelayUs) {
    Pacer_.SetAutomatic(on, targetDelayUs);
  }
  const TUploadPacer& Pacer() const { return Pacer_; }

 private:
  friend class TFileSender;
  struct TListener;
  struct TConnectionWorker;

  void AcceptLoop(TListener* listener);
  void StartConnection(asio::ip::tcp::socket socket);
  std::shared_ptr<TPeerSession> OpenSession(asio::ip::tcp::socket socket);
  void RunConnection(std::shared_ptr<TPeerSession> session);
  // True while a stop is under way or done: requests not yet registered end without a call.
  bool StopRequested() const { return Stopping_.load(); }
  bool AllConnectionsDone() const;  // SessionsMutex_ held
  // The read loop of one connection; returns when the connection has ended.
  void ListenerExecute(TPeerSession& session);
  bool Serve(TPeerSession& session, const TSendRequest& request);
  void RemoveSession(const std::shared_ptr<TPeerSession>& session);
  void ReapConnections(bool waitForAll);
  void NotifyRowChanged(const TTransferRowView& row);
  void SetSpeedSlot(int32_t serial, int32_t speed);

  TSettings& Settings_;
  TDownloadBackend& Backend_;
  TFileServerObserver* Observer_;
  TSharedRoots Roots_;
  TTransferStore Records_;

  asio::io_context Io_;                  // owns the sockets' service objects; never run
  std::unique_ptr<TListener> Listener_;  // start and stop only (UI thread)

  std::atomic<int32_t> ListenPort_{0};
  std::atomic<int32_t> ListenMaxConn_{0};
  std::atomic<int32_t> LocalPort_{0};
  std::atomic<bool> Listening_{false};
  std::atomic<bool> Stopping_{false};
  std::atomic<int32_t> SessionCount_{0};
  std::atomic<int32_t> LastServerBps_{0};
  std::atomic<uint64_t> BytesSent_{0};
  std::atomic<uint64_t> DownloadsCompleted_{0};
  std::atomic<int32_t> ReportsUnderWay_{0};
  std::array<std::atomic<int32_t>, protocol::kSpeedSlotCount> SpeedSlots_{};

  TUploadPacer Pacer_;  // shared by every sender

  // Serialises the download-start calls of all senders.
  std::mutex RequestLock_;

  std::mutex SessionsMutex_;
  std::condition_variable SessionsChanged_;
  std::vector<std::shared_ptr<TPeerSession>> SessionList_;  // in order of connection
  std::list<std::unique_ptr<TConnectionWorker>> Connections_;
  int32_t SessionSerial_ = 0;
};

}  // namespace talvesso
