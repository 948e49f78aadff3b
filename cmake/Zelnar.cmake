# Build conventions shared by every folder.
#
# A folder's logic is a static library named after the folder that links Qt Core (and libxml2
# where needed) but never Qt Gui or Widgets, so logic cannot reach a display. Window code lives in
# the folder's ui/ subfolder and builds into a second target, <name>_ui, on top of the logic.

add_compile_options(-Wall -Wextra)
if(ZELNAR_WERROR)
  add_compile_options(-Werror)
endif()
if(ZELNAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZELNAR_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

set(CMAKE_AUTOMOC ON)

# zelnar_logic(<name> [DEPS <targets>...]): the *.cpp files of the current folder.
function(zelnar_logic name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(srcs)
    add_library(${name} STATIC ${srcs} ${hdrs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC Qt6::Core zelnar_settings ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE Qt6::Core zelnar_settings ${A_DEPS})
  endif()
endfunction()

# zelnar_ui(<name> [DEPS <targets>...]): the ui/*.cpp files of the current folder, as <name>_ui.
function(zelnar_ui name)
  if(ZELNAR_LOGIC_ONLY)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
  if(srcs)
    add_library(${name}_ui STATIC ${srcs} ${hdrs})
    target_link_libraries(${name}_ui PUBLIC ${name} Qt6::Gui Qt6::Widgets ${A_DEPS})
  else()
    add_library(${name}_ui INTERFACE)
    target_link_libraries(${name}_ui INTERFACE ${name} Qt6::Gui Qt6::Widgets ${A_DEPS})
  endif()
endfunction()

# program_of_version(<target> <version> <library> <sources>...): a program that reports itself
# as <version>: the library with the given main and settings sources and a version object of its
# own in place of the configured one. zelnar2_of_version(<target> <version> <sources>...) makes a
# deal browser so. The demo site's update and the end-to-end tests' new programs are built this
# way.
function(program_of_version target version library)
  set(version_cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp)
  file(CONFIGURE OUTPUT ${version_cpp} CONTENT
    "#include \"zelnar_settings.h\"\nnamespace zelnar_settings {\nconst char kBuiltInVersion[] = \"${version}\";\n}\n")
  add_executable(${target} ${ARGN} ${version_cpp})
  target_link_libraries(${target} PRIVATE ${library})
endfunction()

function(zelnar2_of_version target version)
  program_of_version(${target} ${version} zelnar2_startup_ui ${ARGN})
endfunction()
