# One folder is one target. A target takes every source below its folder, except those of subfolders that
# have a CMakeLists.txt of their own.
include(GoogleTest)

function(velk_add_subdirectories)
    file(GLOB lists CONFIGURE_DEPENDS "*/CMakeLists.txt")
    foreach(list IN LISTS lists)
        cmake_path(GET list PARENT_PATH folder)
        add_subdirectory("${folder}")
    endforeach()
endfunction()

function(velk_folder_sources result)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "*.cpp" "*.hpp")
    file(GLOB lists CONFIGURE_DEPENDS "*/CMakeLists.txt")
    foreach(list IN LISTS lists)
        cmake_path(GET list PARENT_PATH folder)
        file(GLOB_RECURSE theirs "${folder}/*")
        list(REMOVE_ITEM sources ${theirs})
    endforeach()
    set(${result} ${sources} PARENT_SCOPE)
endfunction()

# velk_library(<name> [PUBLIC <target>...] [PRIVATE <target>...]) defines velk::<name>. A main.cpp is left out.
function(velk_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
    velk_folder_sources(sources)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(velk_${name} STATIC ${sources})
    add_library(velk::${name} ALIAS velk_${name})
    set_target_properties(velk_${name} PROPERTIES LINKER_LANGUAGE CXX)
    target_link_libraries(velk_${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
    set_property(GLOBAL APPEND PROPERTY VELK_LIBRARIES velk_${name})
    velk_add_subdirectories()
endfunction()

# velk_tests(<name> [DESKTOP] [LINK <target>...] [NEEDS <program target>...]) defines <name>_tests.
# DESKTOP tests run inside scripts/desktop; the others can reach no display, bus or sound server.
function(velk_tests name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DESKTOP" "" "LINK;NEEDS")
    velk_folder_sources(sources)
    add_executable(${name}_tests ${sources})
    if(arg_DESKTOP)
        list(APPEND arg_LINK velk_desktop_test_main)
    else()
        list(APPEND arg_LINK velk_test_main)
    endif()
    target_link_libraries(${name}_tests PRIVATE velk::test_support ${arg_LINK})
    if(arg_NEEDS)
        add_dependencies(${name}_tests ${arg_NEEDS})
    endif()
    gtest_discover_tests(${name}_tests TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         NO_PRETTY_VALUES PROPERTIES TIMEOUT 180)
    velk_add_subdirectories()
endfunction()

# velk_benchmark(<name> [LINK <target>...] [NEEDS <program target>...]) builds <name>_bench.cpp.
function(velk_benchmark name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK;NEEDS")
    add_executable(${name}_bench EXCLUDE_FROM_ALL ${name}_bench.cpp)
    target_link_libraries(${name}_bench PRIVATE benchmark::benchmark_main ${arg_LINK})
    target_include_directories(${name}_bench PRIVATE "${PROJECT_SOURCE_DIR}/bench")
    if(arg_NEEDS)
        add_dependencies(${name}_bench ${arg_NEEDS})
    endif()
    add_dependencies(benchmarks ${name}_bench)
endfunction()

# velk_fuzzer(<name> <target>...) builds <name>_fuzz.cpp.
function(velk_fuzzer name)
    add_executable(${name}_fuzz ${name}_fuzz.cpp)
    target_link_libraries(${name}_fuzz PRIVATE ${ARGN})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name}_fuzz)
endfunction()

# velk_embed(<target> <symbol> <file>) defines `std::string_view velk::resources::<symbol>()`.
function(velk_embed target symbol file)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(READ "${file}" text)
    file(CONFIGURE OUTPUT "${symbol}.cpp" @ONLY CONTENT [[
#include <string_view>
namespace velk::resources {
std::string_view @symbol@() { return R"embedded(@text@)embedded"; }
}
]])
    target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp")
endfunction()

function(velk_linked_libraries target property result)
    get_target_property(linked ${target} ${property})
    list(FILTER linked INCLUDE REGEX "^velk::")
    list(TRANSFORM linked REPLACE "::" "_")
    set(all ${linked})
    foreach(library IN LISTS linked)
        velk_linked_libraries(${library} INTERFACE_LINK_LIBRARIES inherited)
        list(APPEND all ${inherited})
    endforeach()
    list(REMOVE_DUPLICATES all)
    set(${result} ${all} PARENT_SCOPE)
endfunction()

# All headers share one include root, so the linker alone would miss a header-only use of a higher layer.
function(velk_check_layers)
    get_property(libraries GLOBAL PROPERTY VELK_LIBRARIES)
    set(table "")
    foreach(library IN LISTS libraries)
        velk_linked_libraries(${library} LINK_LIBRARIES allowed)
        foreach(target IN ITEMS ${library} ${allowed})
            get_target_property(folder ${target} SOURCE_DIR)
            cmake_path(RELATIVE_PATH folder BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
            string(APPEND table "${folder} ")
        endforeach()
        string(APPEND table "\n")
    endforeach()
    file(WRITE "${PROJECT_BINARY_DIR}/layers.txt" "${table}")
    add_test(NAME layers COMMAND scripts/check-layers "${PROJECT_BINARY_DIR}/layers.txt"
             WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
endfunction()
