// The cookies a client keeps between its requests. libcurl reads the answers' Set-Cookie lines
// (its cookie engine); the jar holds the result and writes the "Cookie" line itself, so the
// line can stand last among the request's header lines, where the backend expects it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvesso {

struct TRequestAddress;

class TCookieJar {
 public:
  // "name=value; name=value" for the cookies that go to `address`; empty when none does.
  std::string CookieValue(const TRequestAddress& address, int64_t nowSeconds) const;

  // A Set-Cookie line of an answer, before its cookies are merged: an earlier cookie of that
  // name for the answering host is dropped (an expired Set-Cookie deletes it).
  void Forget(std::string_view setCookieValue, const TRequestAddress& address);
  // One line of libcurl's cookie list (Netscape format) added or replacing its namesake.
  void Merge(std::string_view netscapeLine);

  size_t Size() const { return Cookies_.size(); }

 private:
  struct TCookie {
    std::string Domain;  // without a leading dot
    bool TailMatch = false;
    std::string Path;
    bool Secure = false;
    int64_t Expires = 0;  // 0: for the life of the jar
    std::string Name;
    std::string Value;
  };
  std::vector<TCookie> Cookies_;  // in order of arrival
};

// The host of an address (lower case, without port or brackets) and its path (without query).
std::string AddressHost(const TRequestAddress& address);
std::string AddressPath(const TRequestAddress& address);

}  // namespace talvesso
