# The one version of the project: PROJECT_VERSION, and in a git checkout what
# `git describe` adds to it, so a build between releases never passes for the
# release itself. A tag "v1.0.0" on the commit gives "1.0.0"; three commits
# later "1.0.0+3.gabc1234"; without a tag "1.0.0+gabc1234"; uncommitted
# changes add ".dirty". Every character is one a Debian version allows.
#
#   gl7_describe_version(<base> <source dir> <out variable>)
function(gl7_describe_version base source out)
    set(version "${base}")
    find_program(GL7_GIT git)
    if(GL7_GIT AND EXISTS "${source}/.git")
        execute_process(
            COMMAND "${GL7_GIT}" -C "${source}" describe --tags --always --dirty=-dirty
                    --match "v[0-9]*" --abbrev=8
            OUTPUT_VARIABLE described
            RESULT_VARIABLE status
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(status EQUAL 0 AND NOT described STREQUAL "")
            if(described STREQUAL "v${base}")
                set(suffix "")
            elseif(described MATCHES "^v${base}-(.*)$")
                set(suffix "${CMAKE_MATCH_1}")
            elseif(described MATCHES "^v[0-9]")
                # A tag of another version: the base still names this tree.
                string(REGEX REPLACE "^v[^-]*-?" "" suffix "${described}")
            else()
                set(suffix "g${described}")
            endif()
            string(REPLACE "-" "." suffix "${suffix}")
            if(NOT suffix STREQUAL "")
                set(version "${base}+${suffix}")
            endif()
        endif()
    endif()
    set(${out} "${version}" PARENT_SCOPE)
endfunction()

# Run as a script at build time (cmake -DBASE=... -DSOURCE=... -DOUT=... -P):
# writes the header the programs print their version from, and touches it only
# when the version changed, so a build without a new commit rebuilds nothing.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OUT)
    gl7_describe_version("${BASE}" "${SOURCE}" GL7_VERSION)
    set(text "#pragma once\n// Made by the build from the project's version and git describe.\n#define GL7_VERSION \"${GL7_VERSION}\"\n")
    if(EXISTS "${OUT}")
        file(READ "${OUT}" old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE "${OUT}" "${text}")
    endif()
endif()
