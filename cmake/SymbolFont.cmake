# The font the app's symbols are drawn from: bootstrap-icons from npm (MIT), fetched like the encoder's weights (see
# NpmPackage.cmake). Without it every symbol draws its fallback glyph.
#
# Sets OMBREL_SYMBOL_FONT (the font file, or empty when absent), OMBREL_SYMBOL_FONT_GLYPH_NAMES (the package's list
# of glyph names) and OMBREL_SYMBOL_FONT_SHA256, for every folder of the build, and installs the font with its
# licence into the folder "symbols" beside the programs, where the runtime looks first.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/NpmPackage.cmake)

option(OMBREL_FETCH_SYMBOL_FONT "Fetch the symbol font from the npm registry" ON)

set(OMBREL_SYMBOL_FONT_SHA256 "f55513b7b591cb84a3b87ff0e34ea24d4831d6fedc22e54b911ca64b5b544a15" CACHE INTERNAL "")
# integrity sha512-ijombt4v6bv5CLeXvRWKy7CuM3TRTuPEuGaGKvTV5cz65rQSY8RQ2JcHt6b90cBBAC7s8fsf2EkQDldzCoXUjw==
ombrel_fetch_npm_package(_symbol_package
  PACKAGE "bootstrap-icons" VERSION "1.13.1"
  SHA512 "8a3a266ede2fe9bbf908b797bd158acbb0ae3374d14ee3c4b866862af4d5e5ccfae6b41263c450d89707b7a6fdd1c041002eecf1fb1fd849100e57730a85d48f"
  FOLDER symbol-font
  PATTERNS "package/font/fonts/bootstrap-icons.woff" "package/font/bootstrap-icons.json" "package/LICENSE"
  FILES font/fonts/bootstrap-icons.woff font/bootstrap-icons.json
  CHECKED_FILES font/fonts/bootstrap-icons.woff ${OMBREL_SYMBOL_FONT_SHA256}
  ENABLED ${OMBREL_FETCH_SYMBOL_FONT}
  WITHOUT "the app will draw its symbols as fallback glyphs, and the symbol tests are skipped.")

if(_symbol_package)
  set(OMBREL_SYMBOL_FONT "${_symbol_package}/font/fonts/bootstrap-icons.woff" CACHE INTERNAL "")
  set(OMBREL_SYMBOL_FONT_GLYPH_NAMES "${_symbol_package}/font/bootstrap-icons.json" CACHE INTERNAL "")
  include(GNUInstallDirs)
  install(FILES "${OMBREL_SYMBOL_FONT}" "${_symbol_package}/LICENSE" DESTINATION "${CMAKE_INSTALL_BINDIR}/symbols")
else()
  set(OMBREL_SYMBOL_FONT "" CACHE INTERNAL "")
  set(OMBREL_SYMBOL_FONT_GLYPH_NAMES "" CACHE INTERNAL "")
endif()
