# Small helpers shared by every folder's CMakeLists.txt.

find_package(GTest REQUIRED)

# qs_folder_headers(TARGET [PRIVATE] [RECURSE])
# Makes the headers of the calling folder includable as "<folder>/x.h" by the
# target and, unless PRIVATE, by whatever links it; by nothing else. Each
# target sees a tree of links to the headers of its own folder only (RECURSE:
# its subfolders too), so a folder that includes what it does not link fails
# to build, and the links between targets are the layering.
function(qs_folder_headers target)
  cmake_parse_arguments(H "PRIVATE;RECURSE" "" "" ${ARGN})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/headers/${target})
  if(H_RECURSE)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.h)
  else()
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.h)
  endif()
  foreach(header ${headers})
    get_filename_component(dir ${root}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  if(H_PRIVATE)
    target_include_directories(${target} PRIVATE ${root})
  else()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE ${root})
    else()
      target_include_directories(${target} PUBLIC ${root})
    endif()
  endif()
endfunction()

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
