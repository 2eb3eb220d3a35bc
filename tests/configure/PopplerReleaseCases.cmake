# Which Popplers the configure check lets through, and what it tells of the
# others: a table of cases, the real poppler-config.h's way of telling its
# version among them.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PopplerRelease.cmake)

set(failed)

# expect: "fits", or a text that the message must contain.
function(check name poppler qt6 headers expect)
  zq_poppler_mismatch(message RELEASE 22.12 POPPLER "${poppler}" POPPLER_QT6 "${qt6}" HEADERS "${headers}")
  if("${expect}" STREQUAL "fits")
    if(NOT "${message}" STREQUAL "")
      message("${name}: refused, but must fit: ${message}")
      set(failed ${failed} "${name}" PARENT_SCOPE)
    endif()
    return()
  endif()
  string(FIND "${message}" "${expect}" at)
  string(FIND "${message}" "${ZQ_POPPLER_PACKAGES}" packages)
  if(at LESS 0 OR packages LESS 0)
    message("${name}: the message does not say \"${expect}\" and name the packages: \"${message}\"")
    set(failed ${failed} "${name}" PARENT_SCOPE)
  endif()
endfunction()

check("the release" 22.12.0 22.12.0 22.12.0 fits)
check("a bug-fix version of the release" 22.12.3 22.12.3 22.12.3 fits)
check("a later release" 23.02.0 23.02.0 23.02.0 "but Poppler 23.02.0 is installed")
check("an earlier release" 22.02.0 22.02.0 22.02.0 "but Poppler 22.02.0 is installed")
check("a release that only begins alike" 22.120.0 22.120.0 22.120.0 "but Poppler 22.120.0 is installed")
check("the binding of another Poppler" 22.12.0 23.02.0 22.12.0
      "The Qt binding of Poppler is of version 23.02.0 (libpoppler-qt6-dev), Poppler itself of 22.12.0")
check("no binding" 22.12.0 "" 22.12.0 "The Qt binding of Poppler 22.12.0 (libpoppler-qt6-dev) is missing")
check("no binding of another release" 23.02.0 "" 23.02.0 "but Poppler 23.02.0 is installed")
check("the binding of another bug-fix version" 22.12.0 22.12.1 22.12.0 "of version 22.12.1")
check("the private headers of another Poppler" 22.12.0 22.12.0 23.02.0 "headers (libpoppler-private-dev) are of Poppler 23.02.0")
check("private headers that tell no version" 22.12.0 22.12.0 "" "are of no version they tell")

# The version as the private headers write it.
set(dir "${CMAKE_CURRENT_BINARY_DIR}/poppler-release-cases")
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${dir}/poppler-config.h"
  "#ifndef POPPLER_VERSION\n#define POPPLER_VERSION \"22.12.0\"\n#endif\n#define POPPLER_VERSION_OTHER \"1\"\n")
zq_poppler_header_version(version "${dir}/poppler-config.h")
if(NOT "${version}" STREQUAL "22.12.0")
  message("poppler-config.h: read \"${version}\" instead of 22.12.0")
  list(APPEND failed "header version")
endif()
zq_poppler_header_version(version "${dir}/missing.h")
if(NOT "${version}" STREQUAL "")
  message("a missing header: read \"${version}\"")
  list(APPEND failed "missing header")
endif()
file(REMOVE_RECURSE "${dir}")

if(failed)
  message(FATAL_ERROR "cases failed: ${failed}")
endif()
message("all cases as they must be")
