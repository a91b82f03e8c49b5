#include "app/sharing_end.h"

#include <utility>

#include "app/backend_client.h"
#include "app/clock.h"
#include "app/port_map.h"
#include "app/share_timers.h"
#include "app/sharing_server.h"
#include "app/sharing_session.h"
#include "store/server_config.h"

namespace talvesso {

TSharingEnd::TSharingEnd(TServices services) : S_(std::move(services)) {}

TSharingEnd::~TSharingEnd() = default;

void TSharingEnd::EndForSystem(std::function<void()> ended) {
  if (Started_) return;
  Started_ = true;
  Ended_ = std::move(ended);
  S_.Timers.StopAll();
  const bool listening = S_.Server.Listening();
  // A start under way may have forwarded the port on the router already.
  const bool forwarded = S_.PortMap && (listening || S_.Session.CommandRunning());
  if (!listening && !forwarded) {
    End();
    return;
  }
  Grace_ = S_.Clock.NewTimer(Alive_.Guard<>([this] { End(); }));
  Grace_->Start(kStatusReportGraceMs);
  if (listening) {
    S_.Server.StopListener();
    S_.Session.Stopped();
    const TServerConfig config = S_.Settings.Snapshot();
    ++WorkLeft_;
    TBackendClient& backend = S_.Backend;
    // The report names the port that was bound, whatever the settings say by now.
    S_.Executor.RunBlocking(
        [&backend, pno = config.UserPNo, port = S_.Session.BoundPort()] {
          backend.SetServerStatusOff(pno, port);
        },
        Alive_.Guard<>([this] { WorkDone(); }));
  }
  // The router's forwarding goes too, while the report is on its way (both are bounded).
  if (forwarded) {
    ++WorkLeft_;
    TPortMap& map = *S_.PortMap;
    S_.Executor.RunBlocking([&map] { map.Close(); }, Alive_.Guard<>([this] { WorkDone(); }));
  }
}

void TSharingEnd::WorkDone() {
  if (--WorkLeft_ == 0) End();
}

void TSharingEnd::End() {
  if (Grace_) Grace_->Stop();
  if (!Ended_) return;
  auto ended = std::move(Ended_);
  Ended_ = nullptr;
  ended();
}

}  // namespace talvesso
