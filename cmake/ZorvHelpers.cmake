# Shared build helpers.
#
# zorv_add_layer(<target> DEPS <libs...>)
#   Builds every .cpp under the calling folder into one library (an interface
#   library while the folder has no sources yet): static, or shared with
#   ZORV_SHARED_LAYERS (the test build, where every test executable would
#   otherwise carry its own copy of all the layers below it). New files need no
#   CMake edit; re-run the build and the glob picks them up.
function(zorv_add_layer target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(sources)
        file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
        add_library(${target} ${ZORV_LAYER_KIND} ${sources} ${headers})
        # moc must run again when the glob finds a new file: its dependency
        # record only knows the headers of its previous run, so a header that
        # arrives later (a new Q_OBJECT class) would otherwise never be moc'ed.
        set(file_list "${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt")
        string(REPLACE ";" "\n" file_lines "${sources};${headers}")
        set(old_lines "")
        if(EXISTS "${file_list}")
            file(READ "${file_list}" old_lines)
        endif()
        if(NOT old_lines STREQUAL "${file_lines}")
            file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
            file(WRITE "${file_list}" "${file_lines}")
        endif()
        target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# zorv_add_module_tests(<layer>)
#   Every tests/<layer>/test_<module>.cpp becomes the Qt Test executable
#   test_<layer>_<module>, linked with zorv_<layer> and the shared test support,
#   registered with CTest and labelled <layer>. Each test gets its own empty
#   HOME and XDG folders so no test touches the developer's files, and the
#   update feed and the two geolocation services point at a closed loopback
#   port so no window start or server look-up reaches an outside host.
function(zorv_add_module_tests layer)
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp")
    foreach(test_source IN LISTS tests)
        get_filename_component(module "${test_source}" NAME_WE)
        string(REGEX REPLACE "^test_" "" module "${module}")
        set(exe "test_${layer}_${module}")
        add_executable(${exe} "${test_source}")
        target_link_libraries(${exe} PRIVATE zorv_${layer} zorv_test_support Qt6::Test)
        target_compile_definitions(${exe} PRIVATE
            ZORV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
            ZORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
        add_test(NAME ${exe} COMMAND ${exe})
        set(home "${CMAKE_BINARY_DIR}/test-home/${exe}")
        file(MAKE_DIRECTORY "${home}")
        set_tests_properties(${exe} PROPERTIES
            LABELS "${layer}"
            TIMEOUT 300
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_RUNTIME_DIR=${home}/run;DBUS_SESSION_BUS_ADDRESS=unix:path=${home}/run/no-bus;ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;QT_LOGGING_RULES=qt.qpa.*=false;ZORV_UPDATE_FEED_URL=http://127.0.0.1:9/latest.json;ZORV_IPAPI_BASE_URL=http://127.0.0.1:9;ZORV_IPWHOIS_BASE_URL=http://127.0.0.1:9"
            ENVIRONMENT_MODIFICATION "LOCALAPPDATA=unset:;APPDATA=unset:;WISE_API_TOKEN=unset:;ZORV_FINANCE_DATA_DIR=unset:;http_proxy=unset:;https_proxy=unset:;HTTP_PROXY=unset:;HTTPS_PROXY=unset:;all_proxy=unset:")
    endforeach()
endfunction()

# zorv_add_executables(<deps...>)
#   Every <name>.cpp in the calling folder becomes the executable <name>.
function(zorv_add_executables)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    foreach(source IN LISTS sources)
        get_filename_component(name "${source}" NAME_WE)
        add_executable(${name} "${source}")
        target_link_libraries(${name} PRIVATE ${ARGN})
    endforeach()
endfunction()
