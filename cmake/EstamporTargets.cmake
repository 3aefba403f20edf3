# Common flags for every target of ours (never for third-party code).
function(estampor_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ESTAMPOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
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

# Every test carries one or more CTest labels, so that a label can be run alone:
#   unit  needs no display and no server (the whole label runs in under a minute)
#   x11   needs an X server (the test starts a private one through tests/support/xsession.sh)
#   cups  needs the CUPS scheduler (the test starts a private one)

# A GoogleTest executable registered with CTest, one CTest test per case.
#   estampor_gtest(target [LABELS ...] sources...)    labels: unit unless given
function(estampor_gtest target)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  estampor_target_defaults(${target})
  include(GoogleTest)
  # A parameterized case is named by its name generator (or its index), never by its printed
  # value: values print as raw bytes and addresses, which change from one build to the next.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# A GoogleTest executable that needs a QApplication.
#   estampor_gui_test(target OFFSCREEN|XSERVER [SIZE WxH] [LABELS ...] SOURCES ... LIBS ...)
# OFFSCREEN runs on Qt's offscreen platform (label unit); XSERVER runs the whole binary inside a
# private Xvfb + openbox + trayer session (tests/support/xsession.sh), one session per test
# binary (label x11). LABELS replaces the label, for instance for a test that needs CUPS.
function(estampor_gui_test target mode)
  cmake_parse_arguments(ARG "" "SIZE" "SOURCES;LIBS;LABELS" ${ARGN})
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
    set(default_label unit)
  else()
    add_test(NAME ${target}
      COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xsession.sh --size ${ARG_SIZE} -- $<TARGET_FILE:${target}>)
    set(default_label x11)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS ${default_label})
  endif()
  set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# Turns a folder's libraries and programs into unity builds. Xlib's macros (None, Bool,
# Status…) break any Qt header read after them, so a file that includes X11 or xcb headers is
# compiled on its own.
function(estampor_unity_build folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} OUTPUT_VARIABLE path)
      if(path MATCHES "\\.(c|cc|cpp)$" AND EXISTS ${path})
        file(STRINGS ${path} x11 REGEX "#include <(X11|xcb)/")
        if(x11)
          set_source_files_properties(${path} DIRECTORY ${folder} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
