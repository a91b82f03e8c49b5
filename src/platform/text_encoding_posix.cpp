#include "platform/text_encoding.h"

#include <iconv.h>

#include <cerrno>

namespace talvesso::platform {

namespace {

constexpr const char* kCp949 = "CP949";
constexpr const char* kUtf8 = "UTF-8";

// One conversion descriptor per direction and thread: an iconv_t keeps shift state and must
// not be used by two threads at once, and opening one for every call costs more than the
// conversion of a short text.
class TConverter {
 public:
  TConverter(const char* to, const char* from) : Cd_(iconv_open(to, from)) {}
  ~TConverter() {
    if (Usable()) iconv_close(Cd_);
  }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;

  bool Convert(std::string_view input, std::string& output, size_t& consumed) {
    consumed = 0;
    if (!Usable()) return false;  // the system lacks the code page: nothing converts
    iconv(Cd_, nullptr, nullptr, nullptr, nullptr);  // fresh shift state
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[4096];
    for (;;) {
      char* out = buffer;
      size_t outLeft = sizeof buffer;
      const size_t result = iconv(Cd_, &in, &inLeft, &out, &outLeft);
      const int error = errno;
      output.append(buffer, sizeof buffer - outLeft);
      consumed = input.size() - inLeft;
      if (result != static_cast<size_t>(-1)) {
        // A positive count means characters were replaced irreversibly: not a faithful copy.
        if (result != 0) return false;
        break;
      }
      if (error != E2BIG) return false;  // EILSEQ: invalid or unmappable; EINVAL: cut short
    }
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(Cd_, nullptr, nullptr, &out, &outLeft);  // closing shift sequence, if any
    output.append(buffer, sizeof buffer - outLeft);
    return true;
  }

 private:
  bool Usable() const { return Cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Cd_;
};

}  // namespace

bool ConvertText(TTextDirection direction, std::string_view input, std::string& output,
                 size_t& consumed) {
  if (direction == TTextDirection::Utf8ToCp949) {
    thread_local TConverter toCp949(kCp949, kUtf8);
    return toCp949.Convert(input, output, consumed);
  }
  thread_local TConverter fromCp949(kUtf8, kCp949);
  return fromCp949.Convert(input, output, consumed);
}

}  // namespace talvesso::platform
