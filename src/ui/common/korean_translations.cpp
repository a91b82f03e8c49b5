#include "ui/common/korean_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace talvesso {

bool LoadKoreanTranslations(QCoreApplication& app) {
  const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
  QLocale::setDefault(korean);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // "qt_ko" gathers the module catalogues where the distribution ships it; qtbase alone
  // holds every text the program's windows use.
  for (const char* catalogue : {"qt_ko", "qtbase_ko"}) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QString::fromLatin1(catalogue), folder)) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
    delete translator;
  }
  return false;
}

}  // namespace talvesso
