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
  estampor_walk_folder_at_its_end()
endfunction()

# Once per folder of our targets, at the end of the folder (when every target's libraries and
# tests are known): records its unit programs and gives its test programs the precompiled headers.
function(estampor_walk_folder_at_its_end)
  get_property(deferred DIRECTORY PROPERTY ESTAMPOR_FOLDER_WALK_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY ESTAMPOR_FOLDER_WALK_DEFERRED TRUE)
    cmake_language(DEFER CALL estampor_folder_end)
  endif()
endfunction()

function(estampor_folder_end)
  estampor_record_folder_unit_programs()
  estampor_long_tests_first()
  if(TARGET estampor_test_headers_qt)
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      estampor_use_test_headers(${target})
    endforeach()
  endif()
endfunction()

# GoogleTest's and Qt's headers take most of the compile time of a test file (several seconds
# each, with a few seconds of the test's own): they are compiled once for all test programs,
# one set for the programs that use Qt and one for those that do not. GCC takes a precompiled
# header only where the flags and the macros it depends on are the same (-Winvalid-pch, an
# error here with -Werror, says so otherwise): the holders carry our flags, -fPIC and the
# macros of Qt Core (QT_CORE_LIB, QT_NO_DEBUG), which every Qt program defines too; QtTest's
# headers depend on the folder of each program (QT_TESTCASE_BUILDDIR) and stay out.
option(ESTAMPOR_PRECOMPILE_TEST_HEADERS "Compile GoogleTest's and Qt's headers once for all test programs" ON)
function(estampor_test_header_targets)
  if(NOT ESTAMPOR_PRECOMPILE_TEST_HEADERS)
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/estampor_test_headers.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the precompiled headers of the test programs.\n")
  set(gtest <gtest/gtest.h> <gmock/gmock.h> <functional> <memory> <optional> <string> <vector>)
  add_library(estampor_test_headers_plain OBJECT ${source})
  target_link_libraries(estampor_test_headers_plain PRIVATE GTest::gtest GTest::gmock)
  target_compile_options(estampor_test_headers_plain PRIVATE -fPIC)
  target_precompile_headers(estampor_test_headers_plain PRIVATE ${gtest})
  estampor_target_defaults(estampor_test_headers_plain)

  add_library(estampor_test_headers_qt OBJECT ${source})
  target_link_libraries(estampor_test_headers_qt PRIVATE GTest::gtest GTest::gmock Qt6::Core)
  target_include_directories(estampor_test_headers_qt SYSTEM PRIVATE
    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
  target_precompile_headers(estampor_test_headers_qt PRIVATE ${gtest}
    <QApplication> <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
    <QGuiApplication> <QImage> <QLabel> <QPainter> <QProcess> <QPushButton> <QScreen> <QString>
    <QStringList> <QTemporaryDir> <QTimer> <QToolButton> <QWidget> <QWindow>)
  estampor_target_defaults(estampor_test_headers_qt)
endfunction()

# TRUE in ${out} when target links Qt, directly or through our libraries.
function(estampor_links_qt target out)
  set(seen ${target})
  set(queue ${target})
  set(${out} FALSE PARENT_SCOPE)
  while(queue)
    list(POP_FRONT queue current)
    set(links)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(more ${current} ${property})
      if(more)
        list(APPEND links ${more})
      endif()
    endforeach()
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link MATCHES "^Qt6::")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
      if(TARGET ${link} AND NOT link IN_LIST seen)
        get_target_property(imported ${link} IMPORTED)
        if(NOT imported)
          list(APPEND seen ${link})
          list(APPEND queue ${link})
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()

# A program (or a library of the tests) that links GoogleTest takes the precompiled headers of its kind. The Qt kind also
# links Qt Core itself, so that its macros and -fPIC reach it whatever the way it links Qt.
function(estampor_use_test_headers target)
  get_target_property(type ${target} TYPE)
  get_target_property(links ${target} LINK_LIBRARIES)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$" OR NOT links)
    return()
  endif()
  set(gtest FALSE)
  foreach(link ${links})
    if(link MATCHES "^(GTest::|estampor_test_support$)")
      set(gtest TRUE)
    endif()
  endforeach()
  if(NOT gtest)
    return()
  endif()
  estampor_links_qt(${target} qt)
  if(qt)
    target_link_libraries(${target} PRIVATE Qt6::Core)
    target_precompile_headers(${target} REUSE_FROM estampor_test_headers_qt)
  else()
    target_compile_options(${target} PRIVATE -fPIC)
    target_precompile_headers(${target} REUSE_FROM estampor_test_headers_plain)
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

# The programs of the unit label, so that a build can make only those (the test command's
# Release run): estampor_unit_tests builds them all. The GoogleTest helpers record theirs; at
# the end of each folder that uses them, every unit test of the folder named after a program
# of the folder records that program too. A unit test whose program is missed shows up as a
# failure of the run (its program not found), never as a test left out.
function(estampor_record_unit_program target labels)
  if("unit" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY ESTAMPOR_UNIT_PROGRAMS ${target})
  endif()
endfunction()

function(estampor_record_folder_unit_programs)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} LABELS labels)
    if("unit" IN_LIST labels AND TARGET ${test})
      set_property(GLOBAL APPEND PROPERTY ESTAMPOR_UNIT_PROGRAMS ${test})
    endif()
  endforeach()
endfunction()

# ctest -j starts the tests of highest cost first; a fresh build has no measured costs and
# would start them in the order they are declared, leaving a long test (the print preview's,
# GNOME's session) to run alone at the end. The tests given a time limit of their own are the
# long ones: their limit is their cost until ctest has measured them.
function(estampor_long_tests_first)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} TIMEOUT timeout)
    get_test_property(${test} COST cost)
    if(timeout AND NOT cost)
      set_tests_properties(${test} PROPERTIES COST ${timeout})
    endif()
  endforeach()
endfunction()

# Called once every folder is read.
function(estampor_unit_tests_target)
  get_property(programs GLOBAL PROPERTY ESTAMPOR_UNIT_PROGRAMS)
  list(REMOVE_DUPLICATES programs)
  add_custom_target(estampor_unit_tests)
  if(programs)
    add_dependencies(estampor_unit_tests ${programs})
  endif()
endfunction()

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
  estampor_record_unit_program(${target} "${ARG_LABELS}")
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
  # The folder's walk at its end sees the label as the folder left it.
  estampor_record_unit_program(${target} "")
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
