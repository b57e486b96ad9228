# Small helpers shared by every folder's CMakeLists.txt.

find_package(GTest REQUIRED)

# qs_add_test(NAME SOURCES... LIBS... [GUI | DISPLAY])
# One test executable per target, registered with CTest. GUI tests run inside
# a wx application; GUI and DISPLAY tests run on a private Xvfb display so
# that parallel tests never share a screen or a mouse. Every test gets its
# own HOME, so that no test meets a viewer the user runs.
function(qs_add_test name)
  cmake_parse_arguments(T "GUI;DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE qs_wx_test_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(T_GUI OR T_DISPLAY)
    add_test(NAME ${name}
             COMMAND ${CMAKE_SOURCE_DIR}/tests/support/with-xvfb.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(home ${CMAKE_CURRENT_BINARY_DIR}/home-${name})
  file(MAKE_DIRECTORY ${home})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
                       ENVIRONMENT "HOME=${home};XDG_RUNTIME_DIR=")
endfunction()

# qs_embed_files(TARGET OUTPUT_CPP NAMESPACE FILES...)
# Carries binary files (images, icons) in the executable as byte arrays.
function(qs_embed_files target out_cpp ns)
  set(files ${ARGN})
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out_cpp} -DNS=${ns} "-DFILES=${files}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp})
endfunction()

# qs_add_resource_sections(TARGET VERSION_FILE [ICON_FILE])
# Adds the version resource (and the program's icon) to a linked executable
# as ELF sections, where the viewer reads them at run time.
function(qs_add_resource_sections target version_file)
  set(args --add-section .qsversion=${version_file} --set-section-flags .qsversion=readonly)
  if(ARGC GREATER 2)
    list(APPEND args --add-section .qsicon=${ARGV2} --set-section-flags .qsicon=readonly)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} ${args} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
