# The one place that says how every target of the project is compiled.
add_library(zelmora_policy INTERFACE)
add_library(zelmora::policy ALIAS zelmora_policy)

target_compile_features(zelmora_policy INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(zelmora_policy INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wold-style-cast -Wcast-align -Wnull-dereference -Wimplicit-fallthrough
    -Wformat=2)

if(ZELMORA_WERROR)
    target_compile_options(zelmora_policy INTERFACE -Werror)
endif()

string(TOLOWER "${ZELMORA_SANITIZE}" _zelmora_sanitize)
if(_zelmora_sanitize STREQUAL "address" OR _zelmora_sanitize STREQUAL "on")
    set(_zelmora_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    target_compile_options(zelmora_policy INTERFACE ${_zelmora_sanitizers})
    target_link_options(zelmora_policy INTERFACE -fsanitize=address,undefined)
elseif(_zelmora_sanitize STREQUAL "thread")
    target_compile_options(zelmora_policy INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(zelmora_policy INTERFACE -fsanitize=thread)
elseif(ZELMORA_SANITIZE)
    message(FATAL_ERROR "ZELMORA_SANITIZE is OFF, address or thread, not ${ZELMORA_SANITIZE}")
endif()

if(ZELMORA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZELMORA_FUZZ needs clang (libFuzzer)")
    endif()
    target_compile_options(zelmora_policy INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    target_link_options(zelmora_policy INTERFACE -fsanitize=address,undefined)
endif()
