# Windows (MinGW-w64, cmake/toolchain-mingw-w64.cmake): the Qt-free core, the application
# layer, the agent and their tests. The libraries come from scripts/build-windows's cache
# (CMAKE_PREFIX_PATH); the host's pkg-config is never asked.
if(TALVESSO_UI)
  message(FATAL_ERROR "The desktop program is not built for Windows: configure with -DTALVESSO_UI=OFF")
endif()
# The stand-ins (devbackend, nettestd, peerget) are Linux programs.
set(TALVESSO_TOOLS OFF CACHE BOOL "Build the stand-ins (devbackend, nettestd, peerget)" FORCE)

# Windows 10 API; windows.h without winsock.h (Asio includes winsock2.h) and without min/max.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)

# Static miniupnpc and libnatpmp: their headers otherwise declare dllimport.
find_path(MINIUPNPC_INCLUDE_DIR miniupnpc/miniupnpc.h REQUIRED)
find_library(MINIUPNPC_LIBRARY miniupnpc REQUIRED)
add_library(talvesso_miniupnpc INTERFACE)
# Both spellings the sources use: <miniupnpc/miniupnpc.h> and its own "miniupnpc_declspec.h".
target_include_directories(talvesso_miniupnpc INTERFACE ${MINIUPNPC_INCLUDE_DIR} ${MINIUPNPC_INCLUDE_DIR}/miniupnpc)
target_compile_definitions(talvesso_miniupnpc INTERFACE MINIUPNP_STATICLIB)
target_link_libraries(talvesso_miniupnpc INTERFACE ${MINIUPNPC_LIBRARY} ws2_32 iphlpapi)

# Header-only libraries copied from the host's -dev packages.
find_path(TALVESSO_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(talvesso_httplib INTERFACE)
target_include_directories(talvesso_httplib INTERFACE ${TALVESSO_HTTPLIB_INCLUDE_DIR})
target_link_libraries(talvesso_httplib INTERFACE ws2_32)
# nlohmann-json's own package file names /usr/include: a small one that names the copy.
find_path(TALVESSO_JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
file(WRITE ${CMAKE_BINARY_DIR}/cmake/nlohmann_json/nlohmann_jsonConfig.cmake "
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${TALVESSO_JSON_INCLUDE_DIR})
endif()
")
set(nlohmann_json_DIR ${CMAKE_BINARY_DIR}/cmake/nlohmann_json CACHE PATH "" FORCE)

# libsodium, static: its header otherwise declares dllimport. Named as pkg-config would.
find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(SODIUM_LIBRARY sodium REQUIRED)
add_library(PkgConfig::SODIUM INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::SODIUM INTERFACE ${SODIUM_INCLUDE_DIR})
target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)
target_link_libraries(PkgConfig::SODIUM INTERFACE ${SODIUM_LIBRARY})
