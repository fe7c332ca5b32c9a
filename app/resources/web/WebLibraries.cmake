# The web libraries the preview and print pages load (KaTeX, highlight.js, Mermaid), as web-libraries.lock pins
# them: each package fetched with npm and checked like every npm download of the build (cmake/NpmPackage.cmake), the
# files a page loads copied under the names it loads them by into one folder, the two highlight themes followed by
# our code-line rules (code-lines.css). A package that cannot be fetched is left out with a warning; pages then go
# without it (math stays text, diagrams stay code, code stays uncoloured).
#
# Sets OMBREL_WEB_LIBRARIES_DIR (that folder in the build tree) and installs it as "web" beside the programs, with
# the packages' licences, where the runtime looks first.
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/cmake/NpmPackage.cmake)

option(OMBREL_FETCH_WEB_LIBRARIES "Fetch the preview's web libraries from the npm registry" ON)

set(_web_sources ${CMAKE_CURRENT_LIST_DIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_web_sources}/web-libraries.lock ${_web_sources}/code-lines.css)
file(READ ${_web_sources}/web-libraries.lock _lock)
file(READ ${_web_sources}/code-lines.css _code_lines)
string(FIND "${_code_lines}" "/*{{dark}}*/\n" _dark_at)
string(SUBSTRING "${_code_lines}" 0 ${_dark_at} _code_lines_light)
string(SUBSTRING "${_code_lines}" ${_dark_at} -1 _code_lines_dark)
string(REPLACE "/*{{dark}}*/\n" "" _code_lines_dark "${_code_lines_dark}")
set(_theme_rules_highlight-theme.css "${_code_lines_light}")
set(_theme_rules_highlight-theme-dark.css "${_code_lines_light}${_code_lines_dark}")

set(OMBREL_WEB_LIBRARIES_DIR ${PROJECT_BINARY_DIR}/web-libraries/web)
file(REMOVE_RECURSE ${OMBREL_WEB_LIBRARIES_DIR})
file(MAKE_DIRECTORY ${OMBREL_WEB_LIBRARIES_DIR})

string(JSON _package_count LENGTH "${_lock}" packages)
math(EXPR _last_package "${_package_count} - 1")
foreach(_p RANGE ${_last_package})
  string(JSON _name GET "${_lock}" packages ${_p} name)
  string(JSON _version GET "${_lock}" packages ${_p} version)
  string(JSON _sha512 GET "${_lock}" packages ${_p} sha512)
  string(JSON _license_name MEMBER "${_lock}" packages ${_p} licenseFile 0)
  string(JSON _license_member GET "${_lock}" packages ${_p} licenseFile ${_license_name})
  string(JSON _file_count LENGTH "${_lock}" packages ${_p} files)
  math(EXPR _last_file "${_file_count} - 1")
  set(_served "")
  set(_members "")
  set(_wanted "")
  foreach(_f RANGE ${_last_file})
    string(JSON _serve MEMBER "${_lock}" packages ${_p} files ${_f})
    string(JSON _member GET "${_lock}" packages ${_p} files ${_serve})
    list(APPEND _served "${_serve}")
    list(APPEND _members "${_member}")
    string(REGEX REPLACE "^package/" "" _below "${_member}")
    list(APPEND _wanted "${_below}")
  endforeach()
  string(REGEX REPLACE "^@" "" _folder "${_name}")
  string(REPLACE "/" "-" _folder "${_folder}")

  ombrel_fetch_npm_package(_package
    PACKAGE "${_name}" VERSION "${_version}" SHA512 "${_sha512}"
    FOLDER "web-libraries/${_folder}"
    PATTERNS ${_members} ${_license_member}
    FILES ${_wanted}
    ENABLED ${OMBREL_FETCH_WEB_LIBRARIES}
    WITHOUT "preview pages will go without it, and the tests that need it are skipped.")
  if(NOT _package)
    continue()
  endif()
  foreach(_serve _member IN ZIP_LISTS _served _members)
    string(REGEX REPLACE "^package/" "${_package}/" _from "${_member}")
    get_filename_component(_to_dir "${OMBREL_WEB_LIBRARIES_DIR}/${_serve}" DIRECTORY)
    file(MAKE_DIRECTORY "${_to_dir}")
    if(DEFINED _theme_rules_${_serve})
      file(READ "${_from}" _theme)
      file(WRITE "${OMBREL_WEB_LIBRARIES_DIR}/${_serve}" "${_theme}\n${_theme_rules_${_serve}}")
    else()
      file(COPY_FILE "${_from}" "${OMBREL_WEB_LIBRARIES_DIR}/${_serve}")
    endif()
  endforeach()
  string(REGEX REPLACE "^package/" "${_package}/" _from "${_license_member}")
  file(COPY_FILE "${_from}" "${OMBREL_WEB_LIBRARIES_DIR}/${_license_name}")
endforeach()

include(GNUInstallDirs)
install(DIRECTORY ${OMBREL_WEB_LIBRARIES_DIR}/ DESTINATION ${CMAKE_INSTALL_BINDIR}/web)
