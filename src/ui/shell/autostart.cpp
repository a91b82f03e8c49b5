/*
 * Keeps a desktop autostart entry for the running program in one folder: Enabled only checks that
 * the entry file exists, and SetEnabled either deletes that file or rewrites it whole with the
 * current executable's path.
 */
#include "ui/shell/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "common/install_kind.h"
#include "ui/shell/shell_texts.h"

namespace talvesso {

namespace {

// A desktop entry's Exec argument: quoted, the characters reserved inside quotes escaped with
// a backslash, and every backslash doubled once more for the value's own escapes.
QString ExecArgument(const QString& path) {
  // Each backslash in the path becomes four, and $, " and ` get two before them, so the path /a$b
  // comes out as "/a\\$b".
  QString quoted;
  for (QChar c : path) {
    if (c == u'\\') {
      quoted += QStringLiteral("\\\\\\\\");
    } else {
      if (c == u'"' || c == u'`' || c == u'$') quoted += QStringLiteral("\\\\");
      quoted += c;
    }
  }
  return u'"' + quoted + u'"';
}

}  // namespace

TAutostart::TAutostart(QString folder) : Folder_(std::move(folder)) {
  // An empty folder falls back to the generic config location plus /autostart, such as the user's
  // .config/autostart.
  if (Folder_.isEmpty()) {
    Folder_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
              QStringLiteral("/autostart");
  }
}

QString TAutostart::EntryPath() const {
  return QDir(Folder_).filePath(QString::fromLatin1(kDesktopEntryName));
}

bool TAutostart::Enabled() const { return QFile::exists(EntryPath()); }

bool TAutostart::SetEnabled(bool enabled) {
  // Turning off succeeds when no entry was there or when removing it worked.
  if (!enabled) return !QFile::exists(EntryPath()) || QFile::remove(EntryPath());
  if (!QDir().mkpath(Folder_)) return false;
  // sizeof counts the terminating zero, so 9 - 1 = 8 characters (the ".desktop" suffix) are cut
  // off to give the icon name.
  const QString icon = QString::fromLatin1(kDesktopEntryName).chopped(int(sizeof ".desktop") - 1);
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\nType=Application\nName=%1\nName[ko]=%1\nExec=%2\n"
                            "Icon=%3\nTerminal=false\nX-GNOME-Autostart-enabled=true\n")
                            .arg(QString::fromUtf8(kTrayHint),
                                 ExecArgument(QCoreApplication::applicationFilePath()), icon);
  // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed write
  // leaves any earlier entry as it was.
  QSaveFile file(EntryPath());
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(entry.toUtf8());
  return file.commit();
}

}  // namespace talvesso
