# Checks of the layering, run once all targets are known (the end of the top-level
# CMakeLists.txt). Each fails the configuration with a message that names the offender.

# The targets defined in `dir` and in the folders below it.
function(_pelorin_targets_below dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _pelorin_targets_below(${sub} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The direct link items of `target`: what it links itself and what it passes on.
function(_pelorin_link_items target out)
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
        set(target ${aliased})
    endif()
    set(items "")
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
        get_target_property(own ${target} LINK_LIBRARIES)
        if(own)
            list(APPEND items ${own})
        endif()
    endif()
    get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
    if(passed)
        list(APPEND items ${passed})
    endif()
    set(${out} ${items} PARENT_SCOPE)
endfunction()

# pelorin_check_no_widgets(<folder>... [EXCEPT <regex>])
# No target defined under the folders links Qt Widgets, directly or through what it links;
# targets whose names match EXCEPT are not looked at.
function(pelorin_check_no_widgets)
    cmake_parse_arguments(W "" "EXCEPT" "" ${ARGN})
    foreach(folder IN LISTS W_UNPARSED_ARGUMENTS)
        _pelorin_targets_below(${PROJECT_SOURCE_DIR}/${folder} targets)
        foreach(target IN LISTS targets)
            if(W_EXCEPT AND target MATCHES "${W_EXCEPT}")
                continue()
            endif()
            # Breadth first through the link items; chain_<name> is the way from `target`.
            set(queue ${target})
            set(seen ${target})
            set(chain_${target} ${target})
            while(queue)
                list(POP_FRONT queue current)
                _pelorin_link_items(${current} items)
                foreach(item IN LISTS items)
                    # Entries from target_link_libraries calls in other folders are bracketed
                    # by "::@(...)" markers; PRIVATE links of static libraries come as
                    # $<LINK_ONLY:...>.
                    if(item STREQUAL "" OR item MATCHES "^::@")
                        continue()
                    endif()
                    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
                    if(item MATCHES "Qt[0-9]*(::)?Widgets")
                        list(JOIN chain_${current} " -> " way)
                        message(FATAL_ERROR "Layering: target ${target} (under ${folder}/) links "
                            "${item} (${way} -> ${item}). Nothing below the user interface may "
                            "use Qt Widgets.")
                    endif()
                    if(TARGET ${item} AND NOT item IN_LIST seen)
                        list(APPEND seen ${item})
                        set(chain_${item} ${chain_${current}} ${item})
                        list(APPEND queue ${item})
                    endif()
                endforeach()
            endwhile()
        endforeach()
    endforeach()
endfunction()

# _pelorin_include_offences(<root> <out> FOLDERS <folder>... FORBIDDEN <folder>... [EXCEPT <regex>]
#                           [ALLOW <regex>])
# Appends to <out> a line per include of a header from the FORBIDDEN folders in a C or C++ file
# under FOLDERS (includes are written from the source root: "reader/sync/outbox.h"). Files whose
# path below the root matches EXCEPT are not looked at; included headers whose path matches
# ALLOW are accepted although they lie in a FORBIDDEN folder.
function(_pelorin_include_offences root out)
    cmake_parse_arguments(C "" "EXCEPT;ALLOW" "FOLDERS;FORBIDDEN" ${ARGN})
    list(JOIN C_FORBIDDEN "|" forbidden)
    list(JOIN C_FORBIDDEN "/, " higher)
    string(APPEND higher "/")
    if(C_ALLOW)
        string(APPEND higher " (but ${C_ALLOW})")
    endif()
    set(pattern "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbidden})/")
    set(offences "${${out}}")
    foreach(folder IN LISTS C_FOLDERS)
        file(GLOB_RECURSE files ${root}/${folder}/*.h ${root}/${folder}/*.hpp
            ${root}/${folder}/*.c ${root}/${folder}/*.cc ${root}/${folder}/*.cpp)
        foreach(file IN LISTS files)
            file(RELATIVE_PATH relative ${root} ${file})
            if(C_EXCEPT AND relative MATCHES "${C_EXCEPT}")
                continue()
            endif()
            file(STRINGS ${file} lines REGEX "${pattern}")
            foreach(line IN LISTS lines)
                string(STRIP "${line}" line)
                if(C_ALLOW)
                    string(REGEX REPLACE "^#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1"
                        included "${line}")
                    if(included MATCHES "${C_ALLOW}")
                        continue()
                    endif()
                endif()
                string(APPEND offences
                    "\n  ${relative}: ${line} (${folder}/ may not include from ${higher})")
            endforeach()
        endforeach()
    endforeach()
    set(${out} "${offences}" PARENT_SCOPE)
endfunction()

# pelorin_check_includes(<root>)
# No file includes a header of a layer above its own. Run at configuration time and, so that an
# include added after the last configuration is caught as well, as the test "layer_includes"
# (cmake -P cmake/CheckLayers.cmake).
function(pelorin_check_includes root)
    set(offences "")
    _pelorin_include_offences(${root} offences
        FOLDERS platform FORBIDDEN shared reader plugins tools today setup)
    _pelorin_include_offences(${root} offences
        FOLDERS shared FORBIDDEN reader plugins tools today setup)
    # The reader's core below its widgets.
    _pelorin_include_offences(${root} offences
        FOLDERS reader/transport reader/sync reader/shell reader/keymap reader/compose
        FORBIDDEN reader/ui tools)
    # The reader and the plug-ins know nothing of the home screen or the installation.
    _pelorin_include_offences(${root} offences
        FOLDERS reader tools FORBIDDEN today setup)
    # The plug-ins' tests and benchmarks drive a plug-in through the reader's loader; their
    # dialogs use the reader's artwork and help window.
    _pelorin_include_offences(${root} offences
        FOLDERS plugins FORBIDDEN reader tools today setup
        ALLOW "^reader/ui/assets/" EXCEPT "^plugins/[^/]+/(tests|bench)/")
    # The transports' cores know nothing of their dialogs.
    _pelorin_include_offences(${root} offences
        FOLDERS plugins/usenet plugins/feed FORBIDDEN plugins/dialogs plugins/usenet/dialogs
        plugins/feed/dialogs EXCEPT "^plugins/[^/]+/(tests|bench|dialogs|tools)/|/transport_[a-z]+\\.cpp$")
    # The home-screen item and the installation share only the settings and the reader's
    # artwork with the reader; their tests drive the companion and the reader as programs.
    _pelorin_include_offences(${root} offences
        FOLDERS today FORBIDDEN reader plugins tools setup
        ALLOW "^reader/ui/assets/" EXCEPT "^today/tests/")
    _pelorin_include_offences(${root} offences
        FOLDERS setup FORBIDDEN reader plugins tools
        ALLOW "^reader/ui/assets/" EXCEPT "^setup/(tests|tools)/")
    # Below the widgets of each: the core knows neither the item, the host nor the dialogs.
    _pelorin_include_offences(${root} offences
        FOLDERS today/core FORBIDDEN today/item today/host setup)
    _pelorin_include_offences(${root} offences
        FOLDERS setup/core setup/installer FORBIDDEN setup/chooser today/item today/host)
    if(offences)
        message(FATAL_ERROR "Layering: these files include headers of a layer above their "
            "own:${offences}")
    endif()
endfunction()
