// The page's files, built into the program by CMake (embed_page.cmake) from page/. A URL path
// is only ever looked up in this table.
#pragma once

#include <cstddef>
#include <string_view>

namespace talvesso {

struct TPageFile {
  const char* Path;          // "/index.html"
  const char* ContentType;
  const unsigned char* Data;
  size_t Size;
};

const TPageFile* FindPageFile(std::string_view path);
// Every file, for the page's weight.
const TPageFile* PageFiles(size_t* count);

}  // namespace talvesso
