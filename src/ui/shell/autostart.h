// Start with the desktop session: the member's XDG autostart entry for this program
// ($XDG_CONFIG_HOME/autostart/), written when the member asks for it and removed otherwise.
#pragma once

#include <QString>

namespace talvesso {

class TAutostart {
 public:
  // `folder` empty: the member's autostart folder.
  explicit TAutostart(QString folder = {});

  QString EntryPath() const;
  bool Enabled() const;
  // Writes (with the running program's path) or removes the entry; false when that failed.
  bool SetEnabled(bool enabled);

 private:
  QString Folder_;
};

}  // namespace talvesso
