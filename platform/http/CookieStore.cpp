/*
 * Keeps cookies in Qt's cookie jar: Store parses them from a reply's head, HeaderFor joins those
 * that match an address, and both describe the address through JarUrl so that they agree.
 */
#include "platform/http/CookieStore.h"

#include <QNetworkCookie>
#include <QUrl>

namespace http {

namespace {

// With the scheme fixed to http, the jar withholds cookies marked Secure.
QUrl JarUrl(const Url& url) {
  QUrl u;
  u.setScheme(QStringLiteral("http"));
  u.setHost(QString::fromLatin1(url.host));
  u.setPort(url.port);
  u.setPath(QString::fromLatin1(url.path + url.document));
  return u;
}

bool Clean(const QByteArray& raw) {
  return !raw.contains('\r') && !raw.contains('\n') && !raw.contains('\0');
}

}  // namespace

void CookieStore::Store(const Url& url, const ReplyHead& head) {
  QList<QNetworkCookie> cookies;
  for (const Header& h : head.headers) {
    // Lower-cased because header names match in any case.
    const QByteArray name = QByteArray::fromStdString(h.first).toLower();
    if (name != "set-cookie" && name != "set-cookie2") continue;
    cookies += QNetworkCookie::parseCookies(QByteArray::fromStdString(h.second));
  }
  if (!cookies.isEmpty()) jar_.setCookiesFromUrl(cookies, JarUrl(url));
}

rtl::Text CookieStore::HeaderFor(const Url& url) const {
  rtl::Text value;
  for (const QNetworkCookie& c : jar_.cookiesForUrl(JarUrl(url))) {
    const QByteArray raw = c.toRawForm(QNetworkCookie::NameAndValueOnly);
    // A cookie value must never be able to start a header line of its own.
    if (!Clean(raw)) continue;
    // Tests value, not position, so a skipped cookie leaves no stray separator: "a=1; b=2".
    if (!value.empty()) value += "; ";
    value += raw.toStdString();
  }
  return value;
}

}  // namespace http
