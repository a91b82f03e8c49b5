# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads flavour, so
# std::thread and std::mutex work). The runtime libraries are linked statically: the .exe files
# need no MinGW DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALVESSO_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TALVESSO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALVESSO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALVESSO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TALVESSO_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TALVESSO_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Headers and libraries only from the MinGW tree and the cross-built dependencies
# (CMAKE_PREFIX_PATH); programs (ccache, wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TALVESSO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The prefix paths are searched as given, not below the MinGW root.
set(CMAKE_FIND_USE_CMAKE_SYSTEM_PATH FALSE)
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})

# The host's pkg-config would hand out Linux flags.
set(PKG_CONFIG_EXECUTABLE "" CACHE FILEPATH "" FORCE)
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
