// Qt's own texts in Korean: standard buttons (예, 아니요, 확인, 취소), the file dialog and the
// other built-in windows speak the program's language whatever the system's locale.
#pragma once

class QCoreApplication;

namespace talvesso {

// Installs the system's Qt Korean translations into `app` and makes Korean the default
// locale. False when no translation file was found (Qt's texts stay English then).
bool LoadKoreanTranslations(QCoreApplication& app);

}  // namespace talvesso
