# Common flags for every target of ours (never for third-party code).
function(estampor_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(ESTAMPOR_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# A plain C++ library that must never see Qt.
function(estampor_core_library target)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  estampor_target_defaults(${target})
endfunction()

# A GoogleTest executable registered with CTest.
function(estampor_gtest target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  estampor_target_defaults(${target})
  include(GoogleTest)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()

# A GoogleTest executable that needs a QApplication.
#   estampor_gui_test(target OFFSCREEN|XSERVER [SIZE WxH] SOURCES ... LIBS ...)
# OFFSCREEN runs on Qt's offscreen platform; XSERVER runs the whole binary inside a private
# Xvfb + openbox + trayer session (tests/support/xsession.sh), one session per test binary.
function(estampor_gui_test target mode)
  cmake_parse_arguments(ARG "" "SIZE" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/GuiTestMain.cpp)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock Qt6::Widgets Qt6::Test ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  estampor_target_defaults(${target})
  if(NOT ARG_SIZE)
    set(ARG_SIZE 1024x768)
  endif()
  if(mode STREQUAL "OFFSCREEN")
    add_test(NAME ${target} COMMAND ${target})
    # Not a Wayland session, even when the tests are started from one.
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;WAYLAND_DISPLAY=;XDG_SESSION_TYPE=")
  else()
    add_test(NAME ${target}
      COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xsession.sh --size ${ARG_SIZE} -- $<TARGET_FILE:${target}>)
  endif()
endfunction()
