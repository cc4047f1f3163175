# What the cross-built Windows app takes from elsewhere. Nothing here is committed: the
# registries' packages are fetched by scripts/fetch-windows-deps into build/windows-deps/.
#   quorvia_third_party  header-only libraries (nlohmann/json, Boost) from the build machine's
#                        Debian packages; only their own directories, never /usr/include itself
#   quorvia_brotli       Debian's Brotli sources, built here with MinGW
#   GTest::gtest_main    GoogleTest from Debian's sources (/usr/src/googletest)
#   quorvia_webview2     the WebView2 SDK's headers from NuGet; QUORVIA_WEBVIEW2_LOADER its DLL
set(QUORVIA_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build/windows-deps" CACHE PATH
    "Where scripts/fetch-windows-deps puts the WebView2 SDK and the Brotli sources")
set(QUORVIA_WEBVIEW2_VERSION 1.0.4314.35)  # pinned; the same in scripts/fetch-windows-deps
set(QUORVIA_BROTLI_DIR ${QUORVIA_WINDOWS_DEPS}/brotli-1.0.9)
set(webview2 ${QUORVIA_WINDOWS_DEPS}/webview2/${QUORVIA_WEBVIEW2_VERSION})
if(NOT EXISTS ${webview2}/build/native/include/WebView2.h OR
   NOT EXISTS ${QUORVIA_BROTLI_DIR}/c/include/brotli/decode.h)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-windows-deps ${QUORVIA_WINDOWS_DEPS}
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "scripts/fetch-windows-deps failed")
  endif()
endif()

# Static C and C++ runtimes and winpthread: the app needs no MinGW DLL beside it.
add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)
# Windows 10 APIs (GetDpiForWindow and friends); Unicode Win32 calls throughout.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)

set(headers ${CMAKE_BINARY_DIR}/third-party-include)
file(MAKE_DIRECTORY ${headers})
foreach(dir nlohmann boost)
  if(NOT EXISTS ${headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${headers}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(quorvia_third_party INTERFACE)
target_include_directories(quorvia_third_party SYSTEM INTERFACE ${headers})
# Asio on Windows: Winsock 2 and its helpers.
target_link_libraries(quorvia_third_party INTERFACE ws2_32 mswsock)
add_library(nlohmann_json::nlohmann_json ALIAS quorvia_third_party)
add_library(Boost::headers ALIAS quorvia_third_party)

file(GLOB brotli_sources ${QUORVIA_BROTLI_DIR}/c/common/*.c ${QUORVIA_BROTLI_DIR}/c/dec/*.c
     ${QUORVIA_BROTLI_DIR}/c/enc/*.c)
add_library(quorvia_brotli STATIC ${brotli_sources})
target_include_directories(quorvia_brotli SYSTEM PUBLIC ${QUORVIA_BROTLI_DIR}/c/include)
set_target_properties(quorvia_brotli PROPERTIES UNITY_BUILD OFF)

add_library(quorvia_webview2 INTERFACE)
target_include_directories(quorvia_webview2 SYSTEM INTERFACE ${webview2}/build/native/include)
set(QUORVIA_WEBVIEW2_LOADER ${webview2}/build/native/x64/WebView2Loader.dll)

if(QUORVIA_BUILD_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
