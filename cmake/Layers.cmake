# One static library per source folder (`tamberlo_<folder>`), linked to the folders its
# row of the layer table in tools/check_layers.py lists, so the link order is the
# table's. The GUI-free folders link the framework without its GUI modules.
#
# A copy of the layers with other flags (the sanitized tests') is made by calling
# tamberlo_layers again with a suffix: `tamberlo_<folder><suffix>`, built only where a
# target links it.

execute_process(
  COMMAND /usr/bin/python3 "${CMAKE_SOURCE_DIR}/tools/check_layers.py" --cmake
  OUTPUT_VARIABLE layer_table
  RESULT_VARIABLE layer_table_result)
if(NOT layer_table_result EQUAL 0)
  message(FATAL_ERROR "tools/check_layers.py --cmake failed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tools/check_layers.py")
string(REPLACE "\n" ";;" layer_rows "${layer_table}")
set(TAMBERLO_LAYERS)
foreach(row IN LISTS layer_rows)
  if(row STREQUAL "")
    continue()
  endif()
  string(REPLACE "," ";" row "${row}")
  list(POP_FRONT row folder)
  if(folder STREQUAL "GUI_FREE")
    set(TAMBERLO_GUI_FREE_LAYERS ${row})
  else()
    list(APPEND TAMBERLO_LAYERS ${folder})
    set(TAMBERLO_LAYER_DEPENDS_${folder} ${row})
  endif()
endforeach()
string(JOIN "|" TAMBERLO_GUI_FREE_LAYERS_REGEX ${TAMBERLO_GUI_FREE_LAYERS})
list(TRANSFORM TAMBERLO_GUI_FREE_LAYERS PREPEND tamberlo_ OUTPUT_VARIABLE TAMBERLO_GUI_FREE_TARGETS)

# What a folder links besides the framework and the folders below it.
set(TAMBERLO_LAYER_LIBRARIES_core simdjson::simdjson)
set(TAMBERLO_LAYER_LIBRARIES_analysis PkgConfig::FFMPEG PkgConfig::FFTW)
set(TAMBERLO_LAYER_LIBRARIES_library PkgConfig::LIBSECRET)
set(TAMBERLO_LAYER_LIBRARIES_audio PkgConfig::RUBBERBAND)
set(TAMBERLO_LAYER_LIBRARIES_midi PkgConfig::SDL2)
set(TAMBERLO_LAYER_LIBRARIES_online PkgConfig::FFMPEG)
set(TAMBERLO_LAYER_LIBRARIES_stems onnxruntime)
set(TAMBERLO_LAYER_LIBRARIES_broadcast PkgConfig::FFMPEG)
set(TAMBERLO_LAYER_LIBRARIES_ui tamberlo_resources)
set(TAMBERLO_LAYER_LIBRARIES_app tamberlo_resources)

# Unity builds: a target's sources are compiled up to eight at a time in one translation
# unit, so the framework headers, which cost far more than most files' own code, are read
# once per batch. A batch holds files of one folder that give internal linkage to no common
# name (cmake/unity_groups.py reads them); CMake groups them again whenever it runs, so a
# clash a new name brings is gone after `cmake build`.
option(TAMBERLO_UNITY "Compile the program's and the tests' sources in batches" ON)
if(TAMBERLO_UNITY)
  file(GLOB unity_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/*/*.cpp" "${CMAKE_SOURCE_DIR}/tests/*/*.cpp")
  execute_process(
    COMMAND /usr/bin/python3 "${CMAKE_SOURCE_DIR}/cmake/unity_groups.py" 8 "${CMAKE_SOURCE_DIR}" ${unity_sources}
    OUTPUT_VARIABLE unity_groups
    RESULT_VARIABLE unity_groups_result)
  if(NOT unity_groups_result EQUAL 0)
    message(FATAL_ERROR "cmake/unity_groups.py failed")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/unity_groups.py")
  string(REPLACE "\n" ";" unity_groups "${unity_groups}")
  foreach(entry IN LISTS unity_groups)
    string(FIND "${entry}" "|" bar)
    if(bar LESS 0)
      continue()
    endif()
    string(SUBSTRING "${entry}" 0 ${bar} group)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${entry}" ${start} -1 source)
    set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${group}")
  endforeach()
  # Include the X11 headers, whose macros must not reach the other files of a batch.
  set_source_files_properties("${CMAKE_SOURCE_DIR}/src/ui/WindowEvents.cpp" "${CMAKE_SOURCE_DIR}/src/ui/DisplayLoss.cpp"
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
function(tamberlo_unity target)
  if(TAMBERLO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # A test fixture in an anonymous namespace reads, in a batch, as one in a header.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# tamberlo_layers(SUFFIX <suffix> FRAMEWORK_SUFFIX <suffix> [FLAGS <interface target>] [EXCLUDE_FROM_ALL])
function(tamberlo_layers)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "SUFFIX;FRAMEWORK_SUFFIX;FLAGS" "" ${ARGN})
  set(exclude)
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  foreach(folder IN LISTS TAMBERLO_LAYERS)
    set(target tamberlo_${folder}${ARG_SUFFIX})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${folder}/*.h")
    # Programs of their own: the application's main and the sound server probe's.
    list(FILTER sources EXCLUDE REGEX ".*/src/(app/Main|audio/SoundServerProbeMain)\\.cpp$")
    add_library(${target} STATIC ${exclude} ${sources})
    if(folder STREQUAL "audio")
      # The engine starts the probe from beside whichever program runs it (the
      # application, a test program, a benchmark).
      add_dependencies(${target} tamberlo_sound_server_probe)
    endif()
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_compile_options(${target} PRIVATE ${TAMBERLO_WARNINGS})
    foreach(dependency IN LISTS TAMBERLO_LAYER_DEPENDS_${folder})
      target_link_libraries(${target} PUBLIC tamberlo_${dependency}${ARG_SUFFIX})
    endforeach()
    if(folder IN_LIST TAMBERLO_GUI_FREE_LAYERS)
      target_link_libraries(${target} PUBLIC tamberlo_juce_base${ARG_FRAMEWORK_SUFFIX})
    else()
      target_link_libraries(${target} PUBLIC tamberlo_juce_gui${ARG_FRAMEWORK_SUFFIX})
    endif()
    target_link_libraries(${target} PUBLIC ${TAMBERLO_LAYER_LIBRARIES_${folder}} ${ARG_FLAGS})
    tamberlo_unity(${target})
  endforeach()
endfunction()
