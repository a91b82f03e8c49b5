/*
 * Shows the service's home page either in an embedded web view or, in builds without WebEngine, by
 * fetching the page itself and showing its HTML in a text browser. In both cases Navigate records
 * the address in Url_ and starts loading, and pageLoaded(ok) reports the outcome. In the fallback,
 * Navigate detaches and aborts any request still pending, so only the newest reply reaches
 * ShowReply.
 */
#include "ui/shell/home_panel.h"

#include <QDesktopServices>
#include <QVBoxLayout>

#include "common/app_constants.h"

#ifdef TALVESSO_HAVE_WEBENGINE
#include <QShortcut>
#include <QWebEngineView>
#else
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTextBrowser>
#endif

namespace talvesso {

QUrl HomePageUrl(const std::string& baseUrl) {
  QUrl url(QString::fromStdString(baseUrl));
  // Anything that is not an http or https URL with a host is replaced by the built-in address
  // before its root is taken.
  if (!url.isValid() || url.host().isEmpty() ||
      (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
    url = QUrl(QString::fromLatin1(kDefaultBaseUrl));
  }
  // Only scheme, host and port survive: a backend at host h, port 8443, path /api gives the root
  // of h on 8443, and an absent port (-1) stays absent.
  QUrl home;
  home.setScheme(url.scheme());
  home.setHost(url.host());
  home.setPort(url.port());
  home.setPath(QStringLiteral("/"));
  return home;
}

#ifdef TALVESSO_HAVE_WEBENGINE

namespace {

// Every request of a page to open a window of its own is refused.
class TNoPopupView : public QWebEngineView {
 public:
  using QWebEngineView::QWebEngineView;

 protected:
  // Returning no view makes the engine drop the new-window request, so links aimed at a new window
  // and script-opened windows do nothing.
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType) override { return nullptr; }
};

}  // namespace

bool THomePanel::Embedded() { return true; }

THomePanel::THomePanel(QWidget* parent) : QWidget(parent) {
  WB = new TNoPopupView(this);
  WB->setObjectName(QStringLiteral("WB"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(WB);
  // Ctrl+N never opens a new browser window.
  auto* swallow = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), WB);
  // The shortcut has no handler; it only consumes the key sequence while focus is in the view or
  // its children.
  swallow->setContext(Qt::WidgetWithChildrenShortcut);
  // The engine's load result is forwarded as the panel's own signal.
  connect(WB, &QWebEngineView::loadFinished, this, &THomePanel::pageLoaded);
}

void THomePanel::Navigate(const QUrl& url) {
  Url_ = url;
  WB->load(url);
}

#else

namespace {
// 2 MiB (2,097,152 bytes); a larger page is aborted while downloading.
constexpr qint64 kMaxPageBytes = 2 * 1024 * 1024;
}

bool THomePanel::Embedded() { return false; }

THomePanel::THomePanel(QWidget* parent) : QWidget(parent) {
  edtAddress = new QLineEdit(this);
  edtAddress->setObjectName(QStringLiteral("edtAddress"));
  edtAddress->setReadOnly(true);
  btnOpenBrowser = new QPushButton(QStringLiteral("브라우저로 열기"), this);
  btnOpenBrowser->setObjectName(QStringLiteral("btnOpenBrowser"));
  txtPage = new QTextBrowser(this);
  txtPage->setObjectName(QStringLiteral("txtPage"));
  // Links open in the system browser, never inside the panel or in new windows.
  txtPage->setOpenLinks(false);
  Network_ = new QNetworkAccessManager(this);
  // After 15000 ms without data the transfer fails with a timeout, which shows the error page.
  Network_->setTransferTimeout(15000);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(6, 6, 6, 0);
  bar->addWidget(new QLabel(QStringLiteral("주소 :"), this));
  bar->addWidget(edtAddress, 1);
  bar->addWidget(btnOpenBrowser);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addLayout(bar);
  layout->addWidget(txtPage, 1);

  connect(btnOpenBrowser, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(Url_); });
  // Relative links are resolved against the address that was requested.
  connect(txtPage, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& link) { QDesktopServices::openUrl(Url_.resolved(link)); });
}

void THomePanel::Navigate(const QUrl& url) {
  Url_ = url;
  edtAddress->setText(url.toString());
  // Disconnecting first keeps the aborted reply's finished signal from reaching ShowReply and
  // replacing the new page.
  if (Pending_) {
    Pending_->disconnect(this);
    Pending_->abort();
    Pending_->deleteLater();
  }
  txtPage->setHtml(QStringLiteral("<p style='color:#6b7785'>%1 ...</p>")
                       .arg(QStringLiteral("홈페이지를 불러오는 중입니다")));
  QNetworkRequest request(url);
  // Redirects are followed, except those that go from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  Pending_ = Network_->get(request);
  QNetworkReply* reply = Pending_;
  connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
    // abort ends the reply with an error, so its finished handler shows the failure page.
    if (received > kMaxPageBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { ShowReply(reply); });
}

void THomePanel::ShowReply(QNetworkReply* reply) {
  // A reply that was already superseded leaves the newer pending one in place.
  if (reply == Pending_) Pending_ = nullptr;
  // deleteLater defers deletion to the event loop, so the reply can still be read below.
  reply->deleteLater();
  const bool ok = reply->error() == QNetworkReply::NoError;
  if (ok) {
    // The body is decoded as UTF-8, whatever charset the server declares.
    txtPage->setHtml(QString::fromUtf8(reply->readAll()));
  } else {
    txtPage->setHtml(
        QStringLiteral("<div style='margin:24px; color:#44505e'>"
                       "<p style='font-size:13pt; font-weight:bold'>%1</p><p>%2</p>"
                       "<p style='color:#8a939d'>%3</p></div>")
            .arg(QStringLiteral("홈페이지를 불러오지 못했습니다."),
                 QStringLiteral("'브라우저로 열기' 버튼으로 시스템 브라우저에서 열 수 있습니다."),
                 Url_.toString().toHtmlEscaped()));
  }
  emit pageLoaded(ok);
}

#endif

}  // namespace talvesso
