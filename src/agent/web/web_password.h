// The page's secrets in the program folder: the web password (an argon2id string from
// libsodium's crypto_pwhash_str) and the API key for scrapers of /metrics (random, so a fast
// keyed-free BLAKE2b digest is enough). Both files are written with mode 0600 and replaced
// atomically. The command line (`talvesso-agent web-password`) and the web server use these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace talvesso {

// Stores the argon2id string of the password. False (with why) when it could not be stored or
// the password is empty.
bool SetWebPassword(const std::filesystem::path& folder, const std::string& password,
                    std::string* error = nullptr);
bool VerifyWebPassword(const std::filesystem::path& folder, const std::string& password);
bool HasWebPassword(const std::filesystem::path& folder);
bool RemoveWebPassword(const std::filesystem::path& folder);

// Makes a new API key (replacing the old one), stores its digest and returns the key once.
std::optional<std::string> CreateWebApiKey(const std::filesystem::path& folder,
                                           std::string* error = nullptr);
bool VerifyWebApiKey(const std::filesystem::path& folder, const std::string& key);

// The file names inside the program folder.
inline constexpr const char* kWebPasswordFile = "web_password";
inline constexpr const char* kWebApiKeyFile = "web_api_key";

// Random bytes as lower-case hex (libsodium's randombytes).
std::string RandomHex(size_t bytes);
// Equal in constant time for equal lengths (sodium_memcmp).
bool SameSecret(const std::string& a, const std::string& b);
// libsodium is initialised once; false when it could not be.
bool SodiumReady();

}  // namespace talvesso
