# Shared warning set for every target of ours.
function(brevio_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast
        -Wshadow -Wpedantic)
    if(BREVIO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# brevio_module(NAME core SOURCES a.cpp b.cpp DEPS PUBLIC x PRIVATE y)
# makes brevio_<name> with the alias brevio::<name>; headers are included as "core/x.h".
function(brevio_module)
    cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS" ${ARGN})
    add_library(brevio_${M_NAME} STATIC ${M_SOURCES})
    add_library(brevio::${M_NAME} ALIAS brevio_${M_NAME})
    target_include_directories(brevio_${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    if(M_DEPS)
        target_link_libraries(brevio_${M_NAME} ${M_DEPS})
    endif()
    brevio_warnings(brevio_${M_NAME})
endfunction()

# brevio_test(NAME core_calendar SOURCES x_test.cpp DEPS brevio::core [QT] [ENV K=V ...])
# QT: the test runs with a QApplication on the offscreen platform (tests/support/qt_main.cpp).
function(brevio_test)
    cmake_parse_arguments(T "QT" "NAME" "SOURCES;DEPS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_QT)
        target_link_libraries(${T_NAME} PRIVATE brevio_test_qt_main GTest::gtest Qt6::Widgets Qt6::Test)
    else()
        target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main)
    endif()
    target_link_libraries(${T_NAME} PRIVATE brevio_test_support ${T_DEPS})
    brevio_warnings(${T_NAME})
    set(env "LANG=C.UTF-8" "TZ=UTC" ${T_ENV})
    if(T_QT)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    # The environment goes in front of the executable itself, so that test discovery sees it
    # as well as the runs (ctest's ENVIRONMENT property would not reach discovery).
    set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${env})
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300)
endfunction()
