/*
 * Stores and checks the web password and the API key as files in the program folder, using
 * libsodium. The password is kept as a crypto_pwhash_str string and checked with
 * crypto_pwhash_str_verify. The API key is random hex handed to the caller once; only its unkeyed
 * generichash digest, in hex, is stored, and later compared with SameSecret. Both files are
 * written through a temporary file and a rename, and read back with trailing line ends stripped.
 */
#include "agent/web/web_password.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/paths.h"

namespace talvesso {
namespace {

// Writes the text to a temporary file of mode 0600 beside the target and renames it over.
bool WriteSecretFile(const std::filesystem::path& file, const std::string& text, std::string* error) {
  const std::string target = platform::PathToUtf8(file);
  // The temporary file sits beside the target, so the rename stays within one directory.
  const std::string temp = target + ".new";
  platform::TFile out = platform::TFile::CreateSecret(temp);
  if (!out.Valid()) {
    if (error) *error = temp + ": " + std::strerror(errno);
    return false;
  }
  if (!out.WriteAll(text)) {
    if (error) *error = temp + ": " + std::strerror(errno);
    out.Close();
    platform::RemoveFile(temp);
    return false;
  }
  // Sync and Close are both attempted; if either fails, the rename is skipped and the old file
  // stays in place.
  bool ok = out.Sync();
  ok = out.Close() && ok;
  if (!ok || !platform::RenameReplacing(temp, target)) {
    if (error) *error = target + ": " + std::strerror(errno);
    platform::RemoveFile(temp);
    return false;
  }
  return true;
}

std::optional<std::string> ReadSecretFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '\0')) s.pop_back();
  if (s.empty()) return std::nullopt;
  return s;
}

std::string Digest(const std::string& key) {
  unsigned char out[crypto_generichash_BYTES];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                     nullptr, 0);
  // Two hex characters per digest byte, plus the terminator that sodium_bin2hex writes.
  char hex[sizeof out * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

}  // namespace

bool SodiumReady() {
  // As a function-local static, sodium_init runs once; if it fails, every later call returns
  // false.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string RandomHex(size_t bytes) {
  SodiumReady();
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // sodium_bin2hex needs room for its terminating NUL, which is popped afterwards: 32 bytes give a
  // 65-char buffer and a 64-char result.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  hex.pop_back();
  // The raw bytes are wiped, since only the hex copy is returned.
  sodium_memzero(raw.data(), raw.size());
  return hex;
}

bool SameSecret(const std::string& a, const std::string& b) {
  // Unequal lengths return at once, and empty strings never match, so an empty stored value can't
  // equal an empty input.
  if (a.size() != b.size() || a.empty()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool SetWebPassword(const std::filesystem::path& folder, const std::string& password, std::string* error) {
  if (!SodiumReady()) {
    if (error) *error = "libsodium could not start";
    return false;
  }
  if (password.empty()) {
    if (error) *error = "empty password";
    return false;
  }
  char hashed[crypto_pwhash_STRBYTES];
  // The resulting string embeds the algorithm, its parameters and the salt, so verifying needs
  // nothing else.
  if (crypto_pwhash_str(hashed, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    if (error) *error = "out of memory while hashing the password";
    return false;
  }
  return WriteSecretFile(folder / kWebPasswordFile, std::string(hashed) + "\n", error);
}

bool VerifyWebPassword(const std::filesystem::path& folder, const std::string& password) {
  if (!SodiumReady() || password.empty()) return false;
  auto stored = ReadSecretFile(folder / kWebPasswordFile);
  // The stored string plus its terminator must fit in crypto_pwhash_STRBYTES before it is handed
  // to crypto_pwhash_str_verify as a C string.
  if (!stored || stored->size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(stored->c_str(), password.data(), password.size()) == 0;
}

bool HasWebPassword(const std::filesystem::path& folder) {
  auto stored = ReadSecretFile(folder / kWebPasswordFile);
  // Only a file that starts with the argon2id prefix counts, so an empty or foreign file doesn't
  // let TWebServer::Start open non-loopback addresses.
  return stored && stored->rfind("$argon2id$", 0) == 0;
}

bool RemoveWebPassword(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove(folder / kWebPasswordFile, ec);
  // std::filesystem::remove reports no error for a missing file, so removing twice returns true.
  return !ec;
}

std::optional<std::string> CreateWebApiKey(const std::filesystem::path& folder, std::string* error) {
  if (!SodiumReady()) {
    if (error) *error = "libsodium could not start";
    return std::nullopt;
  }
  // 32 random bytes give the 64 hex characters that VerifyWebApiKey requires.
  std::string key = RandomHex(32);
  if (!WriteSecretFile(folder / kWebApiKeyFile, Digest(key) + "\n", error)) return std::nullopt;
  return key;
}

bool VerifyWebApiKey(const std::filesystem::path& folder, const std::string& key) {
  // A key of any other length is refused before the file is read.
  if (!SodiumReady() || key.size() != 64) return false;
  auto stored = ReadSecretFile(folder / kWebApiKeyFile);
  if (!stored) return false;
  return SameSecret(Digest(key), *stored);
}

}  // namespace talvesso
