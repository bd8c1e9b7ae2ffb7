# Helpers that keep the module CMakeLists short.

# pelorin_add_test(<name> LABELS <area>... SOURCES <files>... LIBS <targets>...)
# One GoogleTest executable; its tests are listed in CTest with the given labels, so that
# `ctest -L <area>` runs one area alone.
function(pelorin_add_test name)
    if(NOT PELORIN_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "" "LABELS;SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        PELORIN_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
        PELORIN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
        PELORIN_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests")
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
endfunction()

# pelorin_add_benchmark(<name> SOURCES <files>... LIBS <targets>...)
function(pelorin_add_benchmark name)
    if(NOT PELORIN_BENCH)
        return()
    endif()
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# pelorin_add_fuzzer(<name> SOURCES <files>... LIBS <targets>...)
# Built only with PELORIN_FUZZ; the name must start with fuzz_. Seeds: fuzz/corpus/<name>/.
function(pelorin_add_fuzzer name)
    if(NOT PELORIN_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# pelorin_add_transport_plugin(<name> SOURCES <files>... LIBS <targets>...)
# The transport plug-in <name>.DLL, loaded by the reader at run time: it lands beside the reader
# (bin/) and exports only the thirty entry points of the contract (shared/transport_abi).
function(pelorin_add_transport_plugin name)
    cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
    set(exports ${PROJECT_SOURCE_DIR}/shared/transport_abi/exports.map)
    add_library(${name} MODULE ${P_SOURCES})
    target_link_libraries(${name} PRIVATE ${P_LIBS} pelorin_transport_abi)
    target_link_options(${name} PRIVATE -Wl,--version-script=${exports})
    set_target_properties(${name} PROPERTIES
        PREFIX "" SUFFIX ".DLL"
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
        LINK_DEPENDS ${exports})
endfunction()

# pelorin_add_dialog_module(<name> SOURCES <files>... LIBS <targets>...)
# A transport plug-in's dialogs as a module of their own, bin/<name>.so beside the plug-in, which
# loads it only when the reader asks for a dialog (plugins/dialogs/dialog_module.h). Only the
# dialog entry points leave it.
function(pelorin_add_dialog_module name)
    cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
    set(exports ${PROJECT_SOURCE_DIR}/plugins/dialogs/dialog_module.map)
    add_library(${name} MODULE ${P_SOURCES})
    target_link_libraries(${name} PRIVATE ${P_LIBS})
    target_link_options(${name} PRIVATE -Wl,--version-script=${exports})
    set_target_properties(${name} PROPERTIES
        PREFIX "" SUFFIX ".so"
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
        LINK_DEPENDS ${exports})
endfunction()

# pelorin_add_fit_test(<name> SOURCES <files>... LIBS <targets>... [ENVIRONMENT <var=value>...])
# A GoogleTest executable that judges whether windows fit real-size screens (label fit): run
# once on each screen, 240x320 at scale 1 and 480x640 at scale 2 (X servers), and a phone's
# 360x720 at scale 1 (a headless Wayland compositor), each of exactly that size and started
# by the test itself (reader/ui/assets/tests/fit_check.h). Skipped when the server is not
# installed.
function(pelorin_add_fit_test name)
    if(NOT PELORIN_TESTS)
        return()
    endif()
    cmake_parse_arguments(F "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    get_property(fit_main GLOBAL PROPERTY PELORIN_FIT_TEST_MAIN)
    add_executable(${name} ${F_SOURCES} ${fit_main})
    target_link_libraries(${name} PRIVATE ${F_LIBS} pelorin_fit_check GTest::gtest GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    foreach(screen 240x320:1 480x640:2 360x720:1:wayland)
        string(REPLACE ":wayland" "_wayland" suffix ${screen})
        string(REPLACE ":" "_scale" suffix ${suffix})
        add_test(NAME ${name}_${suffix} COMMAND ${name})
        set_tests_properties(${name}_${suffix} PROPERTIES LABELS "fit;ui" TIMEOUT 600
            SKIP_RETURN_CODE 77 ENVIRONMENT
            # On real displays the X and Wayland client libraries keep buffers for the whole
            # run (some in plug-ins unloaded before the leak check): these tests are about
            # layout, so memory errors are still caught but leaks are not looked for.
            "PELORIN_FIT_SCREEN=${screen};ASAN_OPTIONS=detect_leaks=0;${F_ENVIRONMENT}")
    endforeach()
endfunction()
