# The CommonMark specification's examples, from the npm package below (see NpmPackage.cmake): the renderer's
# conformance test renders each of them and compares the result with cmark-gfm's own. Without the package that
# test is skipped (and fails where every package is required).
#
# Sets OMBREL_COMMONMARK_SPEC (the unpacked spec.txt, or empty when absent).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/NpmPackage.cmake)

option(OMBREL_FETCH_COMMONMARK_SPEC "Fetch the CommonMark specification's examples from the npm registry" ON)

# integrity sha512-vXKxmclzJPymhOJYD26G0oBjVmIcKC8p5m2DvHIq1A1btr1m0r0dT/PzRA5/nwxUbCAPedMNPEoiQE+zvuOcOw==
ombrel_fetch_npm_package(_commonmark_spec_package
  PACKAGE "commonmark-spec" VERSION "0.31.2"
  SHA512 "bd72b199c97324fca684e2580f6e86d2806356621c282f29e66d83bc722ad40d5bb6bd66d2bd1d4ff3f3440e7f9f0c546c200f79d30d3c4a22404fb3bee39c3b"
  FOLDER commonmark-spec
  PATTERNS "package/spec.txt" "package/LICENSE"
  FILES spec.txt
  ENABLED ${OMBREL_FETCH_COMMONMARK_SPEC}
  WITHOUT "the renderer's CommonMark conformance test is skipped.")

if(_commonmark_spec_package)
  set(OMBREL_COMMONMARK_SPEC "${_commonmark_spec_package}/spec.txt")
else()
  set(OMBREL_COMMONMARK_SPEC "")
endif()
