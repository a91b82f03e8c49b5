/*
 * Keeps cookies as parsed records and matches them against request addresses. Merge takes one
 * tab-separated Netscape line, normalises its domain and replaces any cookie with the same name,
 * domain and path. Forget drops the cookies of a Set-Cookie name for the answering host.
 * CookieValue joins, in stored order, the cookies whose expiry, secure flag, domain and path fit
 * an address.
 */
#include "webclient/cookie_jar.h"

#include <algorithm>
#include <cctype>

#include "webclient/request_address.h"

namespace talvesso {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    // The last field runs to the end of the line: a line with no tab yields one field, and a
    // trailing tab yields an empty last field.
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool DomainMatches(const std::string& host, const std::string& domain, bool tailMatch) {
  if (host == domain) return true;
  return tailMatch && host.size() > domain.size() &&
         host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(const std::string& path, const std::string& cookiePath) {
  if (cookiePath.empty() || cookiePath == "/") return true;
  if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  // A prefix matches only at a segment boundary: cookie path /a fits /a and /a/b but not /ab.
  return path.size() == cookiePath.size() || cookiePath.back() == '/' ||
         path[cookiePath.size()] == '/';
}

}  // namespace

std::string AddressHost(const TRequestAddress& address) {
  std::string_view origin = address.Origin;
  const size_t scheme = origin.find("://");
  if (scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
  origin = origin.substr(0, origin.find('/'));
  // Everything up to the last '@' is user information and is dropped before the port is cut.
  if (const size_t at = origin.rfind('@'); at != std::string_view::npos)
    origin.remove_prefix(at + 1);
  if (!origin.empty() && origin.front() == '[')
    return Lower(origin.substr(1, origin.find(']') - 1));
  return Lower(origin.substr(0, origin.find(':')));
}

std::string AddressPath(const TRequestAddress& address) {
  std::string path = address.Target.substr(0, address.Target.find('?'));
  return path.empty() ? "/" : path;
}

std::string TCookieJar::CookieValue(const TRequestAddress& address, int64_t nowSeconds) const {
  const std::string host = AddressHost(address);
  const std::string path = AddressPath(address);
  // Only an https origin sends cookies marked secure, and the scheme check is case-sensitive.
  const bool secure = address.Origin.rfind("https:", 0) == 0;
  std::string value;
  for (const TCookie& c : Cookies_) {
    // Expiry is checked against the caller's clock on each call; expired cookies are skipped here
    // but stay stored.
    if (c.Expires != 0 && c.Expires <= nowSeconds) continue;
    if (c.Secure && !secure) continue;
    if (!DomainMatches(host, c.Domain, c.TailMatch) || !PathMatches(path, c.Path)) continue;
    if (!value.empty()) value += "; ";
    value.append(c.Name).append("=").append(c.Value);
  }
  return value;
}

void TCookieJar::Forget(std::string_view setCookieValue, const TRequestAddress& address) {
  const std::string_view pair = setCookieValue.substr(0, setCookieValue.find(';'));
  const size_t equals = pair.find('=');
  // A Set-Cookie value without '=' names no cookie and removes nothing.
  if (equals == std::string_view::npos) return;
  const std::string_view name = Trim(pair.substr(0, equals));
  const std::string host = AddressHost(address);
  std::erase_if(Cookies_, [&](const TCookie& c) {
    return c.Name == name && DomainMatches(host, c.Domain, c.TailMatch);
  });
}

void TCookieJar::Merge(std::string_view netscapeLine) {
  auto fields = SplitTabs(netscapeLine);
  if (fields.size() < 7) return;
  TCookie cookie;
  std::string_view domain = fields[0];
  // libcurl marks HttpOnly cookies with this prefix on the domain field; stripping it lets the
  // domain compare normally.
  if (domain.rfind("#HttpOnly_", 0) == 0) domain.remove_prefix(10);
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  cookie.Domain = Lower(domain);
  cookie.TailMatch = fields[1] == "TRUE";
  cookie.Path = std::string(fields[2]);
  cookie.Secure = fields[3] == "TRUE";
  try {
    cookie.Expires = std::stoll(std::string(fields[4]));
  } catch (...) {
    cookie.Expires = 0;
  }
  cookie.Name = std::string(fields[5]);
  cookie.Value = std::string(fields[6]);
  std::erase_if(Cookies_, [&](const TCookie& c) {
    return c.Name == cookie.Name && c.Domain == cookie.Domain && c.Path == cookie.Path;
  });
  Cookies_.push_back(std::move(cookie));
}

}  // namespace talvesso
