# tv_module(NAME SOURCES ... DEPS ...): one folder of src/ as a library tv_<name>.
# Headers are included from the src/ root ("runtime/channel.hpp").
# Every module is also part of the aggregate library taviren_voice_lib.
add_library(tv_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(tv_pch PUBLIC tv_options Threads::Threads Boost::headers
  nlohmann_json::nlohmann_json spdlog::spdlog fmt::fmt)
target_compile_definitions(tv_pch PUBLIC BOOST_ASIO_NO_DEPRECATED BOOST_ALLOW_DEPRECATED_HEADERS)
target_precompile_headers(tv_pch PRIVATE
  <boost/asio.hpp> <boost/asio/experimental/awaitable_operators.hpp>
  <nlohmann/json.hpp> <spdlog/spdlog.h> <fmt/format.h>
  <expected> <string> <vector> <memory> <functional> <optional> <mutex>)

function(tv_use_pch target)
  target_precompile_headers(${target} REUSE_FROM tv_pch)
endfunction()

function(tv_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tv_${name} STATIC ${M_SOURCES})
  target_include_directories(tv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tv_${name} PUBLIC tv_pch ${M_DEPS})
  tv_use_pch(tv_${name})
  set_property(GLOBAL APPEND PROPERTY TV_MODULES tv_${name})
endfunction()

# Adds every direct subfolder of DIR that has a CMakeLists.txt, in name order.
function(tv_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt
       AND NOT child STREQUAL "${PROJECT_SOURCE_DIR}/src/app")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
