# Turns the page's files into a C++ table: cmake -DOUT=file.cpp -DFILES="a;b" -P embed_page.cmake
string(REPLACE "|" ";" FILES "${FILES}")
set(entries "")
set(arrays "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  get_filename_component(ext "${file}" LAST_EXT)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".png")
    set(type "image/png")
  else()
    message(FATAL_ERROR "unknown page file type: ${file}")
  endif()
  file(READ "${file}" hex HEX)
  file(SIZE "${file}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes} 0};\n")
  string(APPEND entries "  {\"/${name}\", \"${type}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from the page's files; do not edit.
#include \"agent/web/web_page_files.h\"

namespace talvesso {
namespace {
${arrays}
const TPageFile kFiles[] = {
${entries}};
}  // namespace

const TPageFile* FindPageFile(std::string_view path) {
  for (const auto& f : kFiles) {
    if (path == f.Path) return &f;
  }
  return nullptr;
}

const TPageFile* PageFiles(size_t* count) {
  *count = sizeof kFiles / sizeof kFiles[0];
  return kFiles;
}

}  // namespace talvesso
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
