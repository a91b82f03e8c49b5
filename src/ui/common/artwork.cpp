/*
 * Registers the compiled-in picture resources, builds icons from them, and sets the application
 * font to the first Korean family found.
 */
#include "ui/common/artwork.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in this global helper.
static void RegisterArtworkResource() { Q_INIT_RESOURCE(artwork); }

namespace talvesso {

void InitArtwork() {
  // The function-local static makes registration happen once, however often InitArtwork is called.
  static const bool registered = [] {
    RegisterArtworkResource();
    return true;
  }();
  Q_UNUSED(registered);
}

QIcon ArtIcon(const QString& name) {
  return QIcon(QStringLiteral(":/talvesso/") + name + QStringLiteral(".svg"));
}

void UseKoreanFont() {
  const QStringList families = QFontDatabase::families();
  // The first installed family in this order wins; if none is installed, the font stays as it was.
  for (const char* family : {"NanumGothic", "NanumBarunGothic", "Noto Sans CJK KR", "UnDotum"}) {
    if (families.contains(QString::fromLatin1(family))) {
      QApplication::setFont(QFont(QString::fromLatin1(family), 9));
      return;
    }
  }
}

}  // namespace talvesso
