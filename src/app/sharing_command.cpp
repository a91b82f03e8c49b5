/*
 * Handles one press of the start/stop button. When not listening, the press runs a pre-check on a
 * worker (router forwarding, then the network check) and shows its verdict, then the folder
 * update, the port check, the listener, the cost query and the status report, and finally starts
 * the share timer; when listening, it asks to stop, reports the stop and stops the share timer.
 * Busy_ allows only one press at a time. Press_ keeps the name, port and connection limit as they
 * were at the press, and Bound_ keeps the port actually bound. Every path ends in Finish, which
 * releases the router forwarding when nothing listens and then ends the press.
 */
#include "app/sharing_command.h"

#include "app/backend_client.h"
#include "app/clock.h"
#include "app/folder_updates.h"
#include "app/network_check_service.h"
#include "app/port_map.h"
#include "app/prompts.h"
#include "app/share_timers.h"
#include "app/sharing_server.h"
#include "app/sharing_session.h"
#include "app/folder_update_texts.h"
#include "fileserver/port_check.h"
#include "fileserver/file_server.h"
#include "app/sharing_texts.h"
#include "store/server_config.h"

namespace talvesso {

namespace {

// True for an empty text too, since find_first_not_of then returns npos.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

void TSharingCommand::PressStartStop(std::function<void()> finished) {
  // Even a refused press calls its own `finished`, so a caller's continuation always runs.
  if (Busy_) {  // the button is disabled meanwhile; the start-up may still call
    if (finished) finished();
    return;
  }
  Busy_ = true;
  Finished_ = std::move(finished);
  const TServerConfig config = S_.Settings.Snapshot();
  // Setting edits made during the press do not change it; they apply at the next press.
  Press_ = {config.Name, config.Port, config.MaxConn};
  // Reset so that a press that binds nothing falls back to the session's bound port in the
  // toggle's callback.
  Bound_ = 0;
  S_.Session.CommandBegan();
  S_.View.SetSharingBusy(true);

  auto toggle = [this] {
    S_.View.ShowTransferPanel();
    ToggleSharing(Alive_.Guard<>([this] {
      if (S_.Server.Listening()) {
        // Started by this press, or still on after a declined stop.
        S_.Session.Started(S_.Clock.NowMs(), Bound_ > 0 ? Bound_ : S_.Session.BoundPort());
      } else {
        S_.Session.Stopped();
      }
      Finish();
    }));
  };
  // A press while listening is a stop: it skips the pre-check.
  if (S_.Server.Listening()) {
    toggle();
    return;
  }
  // A failed pre-check ends the press without toggling, after the message box has been closed.
  RunPreCheck(Alive_.Guard<bool>([this, toggle](bool passed) {
    if (passed) {
      toggle();
    } else {
      Finish();
    }
  }));
}

void TSharingCommand::Finish() {
  // Not sharing (stopped, or the start failed): the router forwards the port no longer.
  if (S_.PortMap && !S_.Server.Listening()) {
    TPortMap& map = *S_.PortMap;
    // Close runs on a worker, and the press is ended only after it returns.
    S_.Executor.RunBlocking([&map] { map.Close(); }, Alive_.Guard<>([this] { EndPress(); }));
    return;
  }
  EndPress();
}

void TSharingCommand::EndPress() {
  Busy_ = false;
  S_.Session.CommandEnded();
  S_.View.SetSharingBusy(false);
  // Moved out and cleared before any callback runs, and Busy_ is already false, so a new press
  // started from within `finished` or OnFinished keeps its own callback.
  auto finished = std::move(Finished_);
  Finished_ = nullptr;
  if (OnFinished) OnFinished();
  if (finished) finished();
}

void TSharingCommand::RunPreCheck(std::function<void(bool)> done) {
  const int32_t port = Press_.Port;
  const std::string portText = std::to_string(port);
  TNetworkCheckService& check = S_.Check;
  TPortMap* map = S_.PortMap;
  // The router's forwarding first, then the check (it takes seconds): on a worker while the
  // loop goes on.
  RunThen<TNetworkCheckOutcome>(
      S_.Executor,
      [&check, map, port, portText] {
        // `map` is null when there is no port mapping; then only the check runs.
        if (map) map->Open(port);
        return check.Run(portText);
      },
      Alive_.Guard<TNetworkCheckOutcome>([this, port, portText,
                                          done](TNetworkCheckOutcome outcome) {
        // Socket errors are shown first, one box after another, and the verdict comes only after
        // the last one.
        ShowCheckErrors(outcome.SocketErrors, Alive_.Guard<>([this, port, portText, done,
                                                              outcome] {
          // `done(false)` runs only once the message box has been closed.
          auto refuse = [this, done](TMessageKind kind, const char* caption, std::string text) {
            S_.Prompts.ShowMessage(kind, caption, text, [done] { done(false); });
          };
          if (!outcome.Finished) {
            // The port could not be opened for listening: another program holds it.
            refuse(TMessageKind::Error, sharing_text::kCheckCaption,
                   outcome.PortUnavailable ? PortUnavailableText(port, outcome.Error)
                                           : std::string(sharing_text::kCheckBusy));
            return;
          }
          const TNetworkCheckResults results = S_.Check.Results();
          // The first failing test is the only one reported: with 2 speed rounds out of 3, the
          // line is too slow even if the port test failed as well.
          if (results.SpeedRounds < results.SpeedTarget) {
            refuse(TMessageKind::Information, sharing_text::kCaption, sharing_text::kLineTooSlow);
          } else if (results.PortTestResult > 0) {
            refuse(TMessageKind::Information, sharing_text::kCaption,
                   portText + sharing_text::kCheckPortSuffix);
          } else if (!results.PublicReachable) {
            // The router's reason follows on a new line, and only when it is not empty.
            const std::string reason = S_.PortMap ? S_.PortMap->UnreachableReason() : "";
            refuse(TMessageKind::Information, sharing_text::kCaption,
                   sharing_text::kUnreachable + (reason.empty() ? "" : "\r\n" + reason));
          } else {
            done(true);
          }
        }));
      }));
}

void TSharingCommand::ShowCheckErrors(std::vector<std::string> errors,
                                      std::function<void()> then) {
  if (errors.empty()) {
    then();
    return;
  }
  // The member reads Korean; the system's own words follow in brackets.
  const std::string first =
      std::string(sharing_text::kCheckConnectFailed) + " (" + errors.front() + ")";
  // With three errors, three boxes follow in turn, and `then` runs after the third one is closed.
  errors.erase(errors.begin());
  // One box after the other, as each is closed.
  S_.Prompts.ShowMessage(TMessageKind::Error, sharing_text::kCheckCaption, first,
                         Alive_.Guard<>([this, errors = std::move(errors), then]() mutable {
                           ShowCheckErrors(std::move(errors), then);
                         }));
}

void TSharingCommand::ToggleSharing(std::function<void()> done) {
  // The settings view receives `done`, so ending the press is left to it.
  if (IsBlank(Press_.Name) || Press_.Port < 1) {
    S_.Prompts.ShowNotice(kNoticeInfo, sharing_text::kNameOrPortMissing, "");
    S_.View.EditServerSettings(done);  // sharing does not start from here
    return;
  }
  // Both stop and start refresh the session view before the press ends.
  auto afterwards = Alive_.Guard<>([this, done] {
    S_.View.UpdateSessionView();
    done();
  });
  if (S_.Server.Listening()) {
    StopSharing(afterwards);
  } else {
    StartSharing(afterwards);
  }
}

void TSharingCommand::StopSharing(std::function<void()> done) {
  ConfirmServerStop(Alive_.Guard<>([this, done] {
    // Still listening after the confirmation means the stop was declined or failed; nothing is
    // reported to the backend then.
    if (S_.Server.Listening()) {  // declined, or the listener did not stop
      done();
      return;
    }
    const int32_t pno = S_.Settings.Snapshot().UserPNo;
    TBackendClient& backend = S_.Backend;
    // A plain GET whose answer nobody reads; nothing waits for it. It names the port that was
    // bound, whatever the settings say by now.
    S_.Executor.RunBlocking([&backend, pno, port = S_.Session.BoundPort()] {
                              backend.SetServerStatusOff(pno, port);
                            },
                            [] {});
    // Only the share timer stops; the check timer goes on running.
    S_.Timers.StopShareTimer();
    done();
  }));
}

void TSharingCommand::ConfirmServerStop(std::function<void()> done) {
  if (!S_.Server.Listening()) {
    done();
    return;
  }
  // `done` runs whether the answer is yes or no, and StopSharing tells the two apart by Listening.
  S_.Prompts.Ask(TMessageKind::Information, sharing_text::kCaption, sharing_text::kAskStop,
                 Alive_.Guard<bool>([this, done](bool yes) {
                   if (yes) {
                     if (S_.Server.StopListener()) {
                       S_.Prompts.ShowNotice(sharing_text::kStopTitle, sharing_text::kStopped, "");
                     } else {
                       S_.Prompts.ShowNotice(sharing_text::kStopTitle, sharing_text::kStopFailed,
                                             "");
                     }
                   }
                   done();
                 }));
}

void TSharingCommand::StartSharing(std::function<void()> done) {
  // The transfer list and sessions are cleared before the update, so the new share starts with an
  // empty list.
  S_.Server.ClearTransferRows();
  S_.View.TransferRowsChanged();
  S_.Server.ClearSessions();

  S_.Updates.RunFolderUpdate(Alive_.Guard<TUpdateResult>([this, done](TUpdateResult result) {
    // The press then finds nothing listening, so Finish releases the router forwarding.
    if (result != TUpdateResult::Accepted) {
      S_.Prompts.ShowNotice(kNoticeError, std::string(UpdateFailureText(result)), "");
      done();
      return;
    }
    const int32_t port = Press_.Port;
    std::string error;
    const int32_t checked = S_.Server.CheckPort(port, &error);
    if (checked < 0) {
      // `done` runs after this box is closed, with the server's own error text shown.
      S_.Prompts.ShowMessage(TMessageKind::Error, sharing_text::kStartTitle, error, done);
      return;
    }
    Bound_ = checked;
    if (checked == port) {
      ListenOnBoundPort(done);
      return;
    }
    // Taken meanwhile: the settings take the port found, unless the member stored another
    // since the press (that one applies at the next start).
    S_.Settings.Update([port, checked](TServerConfig& c) {
      if (c.Port == port) c.Port = checked;
    });
    S_.Prompts.ShowNotice(kNoticeInfo, sharing_text::kPortMoved, "");
    if (!S_.PortMap) {
      ListenOnBoundPort(done);
      return;
    }
    // The router forwards the port that is listened on.
    TPortMap& map = *S_.PortMap;
    S_.Executor.RunBlocking(
        [&map, checked] {
          // The old forwarding is closed and the found port opened on a worker before listening
          // begins.
          map.Close();
          map.Open(checked);
        },
        Alive_.Guard<>([this, done] { ListenOnBoundPort(done); }));
  }));
}

void TSharingCommand::ListenOnBoundPort(std::function<void()> done) {
  // The shared roots are set from the folders in use at this moment, before the listener starts.
  UpdateSharedRoots();
  StartServer();
  // A failed listener ends here; the press's callback then sees nothing listening and records the
  // session as stopped.
  if (!S_.Server.Listening()) {
    done();
    return;
  }
  ListenAndReport(done);
}

void TSharingCommand::ListenAndReport(std::function<void()> done) {
  TBackendClient& backend = S_.Backend;
  TSettings& settings = S_.Settings;
  // The costs first (senders use them), then the status-1 report, then the share clock.
  S_.Executor.RunBlocking(
      [&backend, &settings] {
        // The costs reach the settings before the status is reported.
        backend.QueryCost([&settings](const TCostValues& cost) {
          settings.Update([&cost](TServerConfig& c) {
            c.CostValue1 = cost.CostValue1;
            c.CostValue2 = cost.CostValue2;
          });
        });
      },
      Alive_.Guard<>([this, &backend, done] {
        const int32_t pno = S_.Settings.Snapshot().UserPNo;
        S_.Executor.RunBlocking(
            [&backend, pno, port = Bound_, name = Press_.Name] {
              backend.SetServerStatusOn(pno, port, name);
            },
            Alive_.Guard<>([this, done] {
              S_.Timers.StartShareTimer();
              done();
            }));
      }));
}

void TSharingCommand::StartServer() {
  const TListenResult result = S_.Server.StartListener(Bound_, Press_.MaxConn);
  // A result other than Started while the listener is still up counts as started.
  if (result != TListenResult::Started && !S_.Server.Listening()) {
    S_.Prompts.ShowNotice(sharing_text::kStartTitle, sharing_text::kStartFailed,
                          sharing_text::kStartFailedHint);
  } else {
    S_.Prompts.ShowNotice(sharing_text::kStartTitle, sharing_text::kStarted, "");
  }
}

void TSharingCommand::UpdateSharedRoots() { S_.Server.SetSharedRoots(S_.FoldersInUse()); }

}  // namespace talvesso
