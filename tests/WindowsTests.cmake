# The tests of the Windows build (cross-built with MinGW-w64, run under Wine by scripts/test-windows): the
# portable unit tests on the Windows C runtime, the platform contract suite on the real Win32 backend, the
# captured trace calls, and the window finder of the smoke test. GoogleTest is built from its sources with the
# cross compiler.
set(BRISQUEL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross-build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${BRISQUEL_GTEST_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(tests ${CMAKE_CURRENT_SOURCE_DIR})
# Static runtime: the test programs run in a Wine prefix without MinGW's DLLs.
set(static_runtime -static-libgcc -static-libstdc++ -static)

function(brisquel_windows_test name)
    cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${name} PRIVATE gtest_main)
    endif()
    target_link_options(${name} PRIVATE ${static_runtime})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# The test backend with its main, which installs it (OWN_MAIN: in place of GoogleTest's).
add_library(brisquel_fake_toolkit_win STATIC ${tests}/fake_toolkit/FakeToolkitMain.cpp)
target_link_libraries(brisquel_fake_toolkit_win PUBLIC brisquel_toolkit_testing gtest)

# The portable unit tests as one program (one process start: under emulation a start is slow): records,
# catalogue, flag tables, status texts, configuration files, options checks, the toolkit model and resources
# on the test toolkit, the safe save's names and replacement steps.
brisquel_windows_test(win_portable_tests OWN_MAIN
    SOURCES ${tests}/core/DriverCatalogueTest.cpp ${tests}/core/TraceFlagTablesTest.cpp
            ${tests}/core/TraceOptionsRecordTest.cpp ${tests}/core/StatusMessagesTest.cpp
            ${tests}/core/Sha256Test.cpp
            ${tests}/config/ConfigFileTest.cpp ${tests}/options/TraceOptionsChecksTest.cpp
            ${tests}/toolkit/ToolkitModelTest.cpp ${tests}/toolkit/ResourcesTest.cpp
            ${tests}/platform/SafeReplaceTest.cpp
    LIBRARIES brisquel_program brisquel_platform_win32 brisquel_fake_toolkit_win)

# The platform contract suite on the real Win32 backend, and what that backend hands the trace functions.
brisquel_windows_test(win_platform_contract_tests
    SOURCES ${tests}/platform/contract/RegistryContractTest.cpp ${tests}/platform/contract/FilesContractTest.cpp
            ${tests}/platform/contract/SystemContractTest.cpp ${tests}/platform/contract/Win32Backend.cpp
    LIBRARIES brisquel_program brisquel_platform_win32)
brisquel_windows_test(win_trace_calls_tests OWN_MAIN
    SOURCES ${tests}/platform/win32/TraceCallsTest.cpp ${tests}/platform/win32/TraceCapture.cpp
    LIBRARIES brisquel_program brisquel_fake_toolkit_win brisquel_platform_win32)
set_source_files_properties(${tests}/platform/win32/TraceCapture.cpp PROPERTIES
    COMPILE_DEFINITIONS "WIN32_LEAN_AND_MEAN;_WIN32_WINNT=0x0601;WINVER=0x0601")

# The smoke test's window finder.
add_executable(find-main-window ${tests}/windows/FindMainWindow.cpp)
target_link_options(find-main-window PRIVATE ${static_runtime})

# A safe save on the real API, at the longest path.
brisquel_windows_test(win_safe_save_tests OWN_MAIN
    SOURCES ${tests}/windows/SafeSaveTest.cpp
    LIBRARIES brisquel_program brisquel_platform_win32 brisquel_fake_toolkit_win)

# DLLs looked up at run time: a planted DLL beside the test program is not loaded.
add_library(brisqpl SHARED ${tests}/windows/PlantedLibrary.cpp)
set_target_properties(brisqpl PROPERTIES PREFIX "")
target_link_options(brisqpl PRIVATE ${static_runtime})
brisquel_windows_test(win_system_library_tests
    SOURCES ${tests}/windows/SystemLibraryTest.cpp
    LIBRARIES brisquel_toolkit_win32)
add_dependencies(win_system_library_tests brisqpl)

# The support archive's cabinet on Windows' cabinet library, opened by Windows' own extrac32.exe.
brisquel_windows_test(win_cabinet_tests
    SOURCES ${tests}/ctl/CabinetTest.cpp
    LIBRARIES brisquel_cabinet)
target_compile_definitions(win_cabinet_tests PRIVATE "BRISQUEL_CAB_EXTRACT=\"extrac32.exe /Y /E /L {dir} {cab}\"")

# BrisquelCtl.exe with trace sessions that start and stop (Wine's trace functions only succeed), for the capture
# that scripts/test-windows runs: BrisquelCtlTraced.exe.
add_executable(brisquel-ctl-traced ${tests}/windows/TracedCtl.cpp)
set_target_properties(brisquel-ctl-traced PROPERTIES OUTPUT_NAME BrisquelCtlTraced)
target_include_directories(brisquel-ctl-traced PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(brisquel-ctl-traced PRIVATE brisquel_ctl_win32)
target_compile_definitions(brisquel-ctl-traced PRIVATE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601 WINVER=0x0601)
target_link_options(brisquel-ctl-traced PRIVATE -mconsole ${static_runtime})

# The names screen readers announce for every control of every window, asked through oleacc.
brisquel_windows_test(win_accessible_names_tests
    SOURCES ${tests}/windows/AccessibleNamesTest.cpp
    LIBRARIES brisquel_program brisquel_toolkit_win32 brisquel_platform_win32 oleacc ole32)
set_source_files_properties(${tests}/windows/AccessibleNamesTest.cpp PROPERTIES
    COMPILE_DEFINITIONS "WIN32_LEAN_AND_MEAN;_WIN32_WINNT=0x0601;WINVER=0x0601")
