/*
 * Sends systemd notify messages through sd_notify when built with libsystemd, and does nothing
 * otherwise. NotifyReloaded sends READY=1 again, which ends the reloading state that
 * NotifyReloading began.
 */
#include "agent/cli/service_notify.h"

#ifdef TALVESSO_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace talvesso {

namespace {

void Send([[maybe_unused]] const std::string& state) {
#ifdef TALVESSO_HAVE_SYSTEMD
  sd_notify(0, state.c_str());
#endif
}

}  // namespace

void NotifyReady(const std::string& status) { Send("READY=1\nSTATUS=" + status); }
void NotifyStatus(const std::string& status) { Send("STATUS=" + status); }
void NotifyReloading() { Send("RELOADING=1"); }
void NotifyReloaded(const std::string& status) { Send("READY=1\nSTATUS=" + status); }
void NotifyStopping() { Send("STOPPING=1"); }

}  // namespace talvesso
