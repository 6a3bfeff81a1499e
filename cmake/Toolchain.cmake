if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    message(FATAL_ERROR "g++ 12 destroys aggregate temporaries in co_await expressions twice. "
                        "Use clang 19: cmake --preset release")
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_SCAN_FOR_MODULES OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")

# Designated initialisers leave out the fields whose defaults are right.
add_compile_options(-Wall -Wextra -Wimplicit-fallthrough -Wnon-virtual-dtor -Werror -Wno-missing-field-initializers
                    -fstack-protector-strong)
# libstdc++ 12 uses a function that it deprecates itself in std::stable_sort.
add_compile_options(-Wno-deprecated-declarations)
add_compile_definitions(QT_NO_KEYWORDS)
add_link_options(-fuse-ld=lld -Wl,--as-needed -Wl,-z,relro)

if(VELK_SANITIZERS)
    add_compile_options(-fsanitize=${VELK_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${VELK_SANITIZERS})
endif()
if(VELK_SANITIZERS MATCHES "thread")
    add_library(velk_thread_sanitizer OBJECT "${CMAKE_CURRENT_LIST_DIR}/thread_sanitizer.cpp")
    link_libraries(velk_thread_sanitizer)
endif()
if(VELK_FUZZ)
    add_compile_options(-O1 -fsanitize=fuzzer-no-link)
endif()

# Relative paths let every checkout on a machine share one cache.
find_program(CCACHE ccache)
if(CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 "${CCACHE}")
endif()
