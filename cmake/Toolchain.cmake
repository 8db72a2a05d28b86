# Compiler settings shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# The interface every target of the project links: warnings and sanitizers.
add_library(tv_options INTERFACE)
target_compile_options(tv_options INTERFACE -Wall -Wextra -Wpedantic)
# Always -pthread: GTK's flags carry it, and the shared precompiled header is
# only usable by translation units compiled with the same macros.
target_compile_options(tv_options INTERFACE -pthread)
target_link_options(tv_options INTERFACE -pthread)
if(TV_SANITIZE)
  target_compile_options(tv_options INTERFACE -fsanitize=${TV_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(tv_options INTERFACE -fsanitize=${TV_SANITIZE})
endif()
