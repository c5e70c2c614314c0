# The framework (Debian's JUCE 7 modules), compiled once into two static libraries:
#
#   tamberlo_juce_base  core, events, data structures, audio basics, formats and devices, DSP
#   tamberlo_juce_gui   graphics, GUI basics and extras, plug-in hosting, audio utilities
#
# The package's module targets are interface libraries that carry their sources: every
# target linking one would compile the module again. Here a module's sources go into one
# of the two libraries, and consumers see only its headers (`tamberlo_juce_headers_<module>`:
# include paths, definitions, system libraries).
#
# Every translation unit gets the same configuration macros (`tamberlo_juce_config`).
# The JUCE_MODULE_AVAILABLE_<module> macros follow the modules a target can see: the GUI
# ones are defined only where the GUI library is linked. No header of a base module
# changes a declaration on them (juce_audio_devices.h only includes juce_graphics.h when
# it is available; the other checks are for macOS, iOS, Android and Windows), so a
# base-only and a GUI translation unit see the same base classes.

set(TAMBERLO_JUCE_BASE_MODULES
  juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats juce_audio_devices juce_dsp)
set(TAMBERLO_JUCE_GUI_MODULES
  juce_graphics juce_gui_basics juce_gui_extra juce_audio_processors juce_audio_utils)

pkg_check_modules(JUCE_BASE_LIBS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg zlib libcurl alsa)
pkg_check_modules(JUCE_GUI_LIBS REQUIRED IMPORTED_TARGET
  libpng libjpeg freetype2 fontconfig x11 xext xrandr xinerama xcursor)

add_library(tamberlo_juce_config INTERFACE)
target_compile_definitions(tamberlo_juce_config INTERFACE
  JUCE_STANDALONE_APPLICATION=1
  JUCE_APPLICATION_NAME_STRING="Tamberlo"
  JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}"
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=1
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_ALSA=1
  JUCE_JACK=1
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LV2=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_XRANDR=1
  JUCE_USE_XINERAMA=1
  JUCE_USE_XCURSOR=1
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
# -pthread everywhere (it defines _REENTRANT): the framework runs threads, and some of the
# system libraries' flags ask for it anyway.
target_compile_options(tamberlo_juce_config INTERFACE -pthread)
target_link_options(tamberlo_juce_config INTERFACE -pthread)
target_link_libraries(tamberlo_juce_config INTERFACE juce::juce_recommended_config_flags dl rt)

# A module's headers without its sources; its dependencies on other modules become
# dependencies on their headers.
function(tamberlo_juce_headers module)
  set(target tamberlo_juce_headers_${module})
  if(TARGET ${target})
    return()
  endif()
  add_library(${target} INTERFACE)
  foreach(property INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_FEATURES INTERFACE_COMPILE_OPTIONS
                   INTERFACE_LINK_DIRECTORIES INTERFACE_LINK_OPTIONS)
    get_target_property(value ${module} ${property})
    if(value)
      set_property(TARGET ${target} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  # System headers to the program: the framework's own warnings stay out of -Werror builds.
  get_target_property(includes ${module} INTERFACE_INCLUDE_DIRECTORIES)
  target_include_directories(${target} SYSTEM INTERFACE ${includes})
  get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^juce::" "" bare "${link}")
    if(TARGET ${bare})
      get_target_property(sources ${bare} INTERFACE_JUCE_MODULE_SOURCES)
    else()
      set(sources NOTFOUND)
    endif()
    if(sources)
      tamberlo_juce_headers(${bare})
      target_link_libraries(${target} INTERFACE tamberlo_juce_headers_${bare})
    else()
      target_link_libraries(${target} INTERFACE ${link})
    endif()
  endforeach()
endfunction()

# Some of the framework's files compile with the program's patches (cmake/juce_patches/,
# each saying what it changes and why; cmake/juce_patches.py applies them and checks the
# framework's version first, and any other version or a patch that does not apply stops
# the configuration here). The unity files of the patched modules are compiled from copies
# beside the changed files, which their includes find first; the modules' other files come
# from the modules folder through the include path.
get_target_property(tamberlo_juce_modules_path juce_core INTERFACE_JUCE_MODULE_PATH)
set(tamberlo_juce_patches "${CMAKE_SOURCE_DIR}/cmake/juce_patches")
set(tamberlo_juce_patched "${CMAKE_BINARY_DIR}/juce_patched")
execute_process(
  COMMAND /usr/bin/python3 "${CMAKE_SOURCE_DIR}/cmake/juce_patches.py" "${tamberlo_juce_modules_path}"
          "${tamberlo_juce_patches}" "${tamberlo_juce_patched}"
  RESULT_VARIABLE tamberlo_juce_patch_result
  OUTPUT_VARIABLE tamberlo_juce_patch_output
  ERROR_VARIABLE tamberlo_juce_patch_output)
if(NOT tamberlo_juce_patch_result EQUAL 0)
  message(FATAL_ERROR "The framework could not be patched (cmake/juce_patches/):\n${tamberlo_juce_patch_output}")
endif()
# tamberlo_juce_patched_modules, tamberlo_juce_patched_files_<module>, tamberlo_juce_patched_originals
include("${tamberlo_juce_patched}/patched.cmake")
file(GLOB tamberlo_juce_patch_files CONFIGURE_DEPENDS "${tamberlo_juce_patches}/*.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/juce_patches.py"
  ${tamberlo_juce_patch_files} ${tamberlo_juce_patched_originals}
  "${tamberlo_juce_modules_path}/juce_core/system/juce_StandardHeader.h")
foreach(module IN LISTS tamberlo_juce_patched_modules)
  # A changed file's own includes ("juce_LV2Common.h") are found beside its original.
  set(folders "${tamberlo_juce_modules_path}/${module}")
  foreach(changed IN LISTS tamberlo_juce_patched_files_${module})
    get_filename_component(folder "${changed}" DIRECTORY)
    string(REPLACE "${tamberlo_juce_patched}" "${tamberlo_juce_modules_path}" folder "${folder}")
    list(APPEND folders "${folder}")
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set_source_files_properties("${tamberlo_juce_patched}/${module}/${module}.cpp" PROPERTIES
    INCLUDE_DIRECTORIES "${folders}"
    # The changed files are included by the unity file, not listed as sources.
    OBJECT_DEPENDS "${tamberlo_juce_patched_files_${module}}")
endforeach()
if("juce_core" IN_LIST tamberlo_juce_patched_modules)
  # Outside the system include folders its curl calls warn of deprecations, which the
  # framework's own copy compiles without a word about.
  set_source_files_properties("${tamberlo_juce_patched}/juce_core/juce_core.cpp" PROPERTIES
    COMPILE_OPTIONS "-Wno-deprecated-declarations")
endif()

# The modules' sources as a library of the given kind, seeing the headers of its modules.
function(tamberlo_juce_library name kind)
  add_library(${name} ${kind})
  foreach(module IN LISTS ARGN)
    get_target_property(sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
    if(module IN_LIST tamberlo_juce_patched_modules)
      # The patched module's unity file is the changed copy.
      list(TRANSFORM sources REPLACE "^${tamberlo_juce_modules_path}/${module}/${module}\\.cpp$"
        "${tamberlo_juce_patched}/${module}/${module}.cpp")
      if(NOT "${tamberlo_juce_patched}/${module}/${module}.cpp" IN_LIST sources)
        message(FATAL_ERROR "the unity file of ${module} is not among the framework's sources")
      endif()
    endif()
    target_sources(${name} PRIVATE ${sources})
    tamberlo_juce_headers(${module})
    target_link_libraries(${name} PUBLIC tamberlo_juce_headers_${module})
  endforeach()
  target_link_libraries(${name} PUBLIC tamberlo_juce_config)
endfunction()

tamberlo_juce_library(tamberlo_juce_base STATIC ${TAMBERLO_JUCE_BASE_MODULES})
target_link_libraries(tamberlo_juce_base PUBLIC PkgConfig::JUCE_BASE_LIBS)

# The GUI modules are compiled once; the archive is made once per flavour of the base
# library under it (the thread-sanitized tests link an instrumented base).
tamberlo_juce_library(tamberlo_juce_gui_objects OBJECT ${TAMBERLO_JUCE_GUI_MODULES})

function(tamberlo_juce_gui_library name base)
  add_library(${name} STATIC $<TARGET_OBJECTS:tamberlo_juce_gui_objects>)
  target_link_libraries(${name} PUBLIC ${base} tamberlo_juce_config PkgConfig::JUCE_GUI_LIBS)
  foreach(module IN LISTS TAMBERLO_JUCE_GUI_MODULES)
    target_link_libraries(${name} PUBLIC tamberlo_juce_headers_${module})
  endforeach()
endfunction()
tamberlo_juce_gui_library(tamberlo_juce_gui tamberlo_juce_base)
