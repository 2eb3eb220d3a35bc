# The PDF renderer draws the pages with Poppler's own classes (the headers of
# libpoppler-private-dev), whose signatures change from one Poppler release to
# the next; it is written for the release below, Debian 12's. The Qt binding
# that opens the documents and counts their pages must come from the same
# Poppler, or two Popplers end up in one process.
set(ZQ_POPPLER_RELEASE 22.12)

set(ZQ_POPPLER_PACKAGES "libpoppler-dev, libpoppler-private-dev and libpoppler-qt6-dev")

# zq_poppler_header_version(<out> <poppler-config.h>)
# Sets <out> to the version that Poppler's private headers are of (their
# POPPLER_VERSION), or to an empty text when the file does not tell.
function(zq_poppler_header_version out header)
  set(version)
  if(EXISTS "${header}")
    file(STRINGS "${header}" lines REGEX "^#define POPPLER_VERSION \"[^\"]*\"")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"([^\"]*)\"")
        set(version "${CMAKE_MATCH_1}")
        break()
      endif()
    endforeach()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# zq_poppler_mismatch(<out> RELEASE <major.minor> POPPLER <version>
#                     POPPLER_QT6 <version> HEADERS <version>)
# Sets <out> to a message that tells what does not fit and which packages to
# install, or to an empty text when the library (pkg-config poppler), the Qt
# binding (pkg-config poppler-qt6; empty when it is missing) and the private
# headers are all of the same version of the release.
function(zq_poppler_mismatch out)
  cmake_parse_arguments(P "" "RELEASE;POPPLER;POPPLER_QT6;HEADERS" "" ${ARGN})
  set(install "Install ${ZQ_POPPLER_PACKAGES} of Poppler ${P_RELEASE} (Debian 12's).")
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" found "${P_POPPLER}")
  if(NOT "${found}" STREQUAL "${P_RELEASE}")
    set(message "The PDF renderer uses Poppler's internal classes as Poppler ${P_RELEASE} has them, but "
                "Poppler ${P_POPPLER} is installed (libpoppler-dev). ${install}")
  elseif("${P_POPPLER_QT6}" STREQUAL "")
    set(message "The Qt binding of Poppler ${P_POPPLER} (libpoppler-qt6-dev) is missing. ${install}")
  elseif(NOT "${P_POPPLER_QT6}" STREQUAL "${P_POPPLER}")
    set(message "The Qt binding of Poppler is of version ${P_POPPLER_QT6} (libpoppler-qt6-dev), Poppler itself "
                "of ${P_POPPLER} (libpoppler-dev): both must be of the same Poppler. ${install}")
  elseif(NOT "${P_HEADERS}" STREQUAL "${P_POPPLER}")
    if("${P_HEADERS}" STREQUAL "")
      set(headers "of no version they tell")
    else()
      set(headers "of Poppler ${P_HEADERS}")
    endif()
    set(message "Poppler's private headers (libpoppler-private-dev) are ${headers}, Poppler itself of "
                "${P_POPPLER} (libpoppler-dev): both must be of the same Poppler. ${install}")
  else()
    set(message)
  endif()
  string(JOIN "" message ${message})
  set(${out} "${message}" PARENT_SCOPE)
endfunction()
