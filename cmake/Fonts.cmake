# The embedded typefaces: Inter and JetBrains Mono, taken at build time from
# Debian's fonts-inter and fonts-jetbrains-mono packages (scripts/setup.sh).
# Each file is copied into the build folder under the name the resource table
# expects ("Inter-Black.ttf" becomes BinaryData::InterBlack_ttf). Debian ships
# Inter as OpenType files with CFF outlines; FreeType reads them whatever the
# suffix says, so only the name changes.

set(TAMBERLO_INTER_DIR "/usr/share/fonts/opentype/inter" CACHE PATH
    "Folder holding the Inter-*.otf files of the fonts-inter package")
set(TAMBERLO_JETBRAINS_MONO_DIR "/usr/share/fonts/truetype/jetbrains-mono" CACHE PATH
    "Folder holding the JetBrainsMono-*.ttf files of the fonts-jetbrains-mono package")

set(_tamberlo_font_dir "${CMAKE_BINARY_DIR}/fonts")
file(MAKE_DIRECTORY "${_tamberlo_font_dir}")
set(TAMBERLO_GENERATED_RESOURCES)

function(_tamberlo_embed_font source name)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "Font file ${source} is missing: run scripts/setup.sh "
                        "(packages fonts-inter and fonts-jetbrains-mono)")
  endif()
  # configure_file re-runs the configuration when the package's file changes.
  configure_file("${source}" "${_tamberlo_font_dir}/${name}" COPYONLY)
  set(TAMBERLO_GENERATED_RESOURCES ${TAMBERLO_GENERATED_RESOURCES}
      "${_tamberlo_font_dir}/${name}" PARENT_SCOPE)
endfunction()

foreach(weight Black BlackItalic Bold ExtraBold Medium Regular SemiBold)
  _tamberlo_embed_font("${TAMBERLO_INTER_DIR}/Inter-${weight}.otf" "Inter-${weight}.ttf")
endforeach()
foreach(weight Bold ExtraBold Regular SemiBold)
  _tamberlo_embed_font("${TAMBERLO_JETBRAINS_MONO_DIR}/JetBrainsMono-${weight}.ttf"
                       "JetBrainsMono-${weight}.ttf")
endforeach()
