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

# _pelorin_include_edges(<root> <out>)
# Every include of a C or C++ file under the layered folders, as "<file>|<header>": both paths
# below the root, the header's resolved as the compiler finds it. A quoted include is looked for
# beside the including file first (and always there when it climbs with "./" or "../"), then
# from the root; symbolic links are followed. Headers outside the root (the system's, Qt's) are
# left out: `#include "../../reader/ui/x.h"` counts as reader/ui/x.h, whatever its spelling.
function(_pelorin_include_edges root out)
    get_filename_component(root "${root}" REALPATH)
    set(globs "")
    foreach(top IN ITEMS platform shared reader plugins tools today setup)
        foreach(ext IN ITEMS h hpp c cc cpp)
            list(APPEND globs ${root}/${top}/*.${ext})
        endforeach()
    endforeach()
    file(GLOB_RECURSE files ${globs})
    set(edges "")
    foreach(file IN LISTS files)
        get_filename_component(file "${file}" REALPATH)
        file(RELATIVE_PATH relative ${root} ${file})
        get_filename_component(dir "${file}" DIRECTORY)
        file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*$" "\\1"
                quote "${line}")
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*$" "\\2"
                name "${line}")
            if(quote STREQUAL "\"" AND (name MATCHES "^\\.\\.?/" OR name MATCHES "/\\.\\.?/"
                                        OR EXISTS "${dir}/${name}"))
                set(header "${dir}/${name}")
            else()
                set(header "${root}/${name}")
            endif()
            get_filename_component(header "${header}" REALPATH)
            file(RELATIVE_PATH header ${root} ${header})
            if(header MATCHES "^\\.\\./" OR NOT header MATCHES "/")
                continue()
            endif()
            list(APPEND edges "${relative}|${header}")
        endforeach()
    endforeach()
    set(${out} ${edges} PARENT_SCOPE)
endfunction()

# _pelorin_include_rule(<edges> <out> FOLDERS <folder>... FORBIDDEN <folder>... [EXCEPT <regex>]
#                       [ALLOW <regex>])
# Appends to <out> a line per edge of <edges> (see above) from a file under FOLDERS to a header
# in a FORBIDDEN folder. Files whose path matches EXCEPT are not looked at; headers whose path
# matches ALLOW are accepted although they lie in a FORBIDDEN folder.
function(_pelorin_include_rule edge_list out)
    cmake_parse_arguments(C "" "EXCEPT;ALLOW" "FOLDERS;FORBIDDEN" ${ARGN})
    list(JOIN C_FOLDERS "|" folders)
    list(JOIN C_FORBIDDEN "|" forbidden)
    list(JOIN C_FORBIDDEN "/, " higher)
    string(APPEND higher "/")
    if(C_ALLOW)
        string(APPEND higher " (but ${C_ALLOW})")
    endif()
    set(found ${${edge_list}})
    list(FILTER found INCLUDE REGEX "^(${folders})/[^|]*\\|(${forbidden})/")
    set(offences "${${out}}")
    foreach(edge IN LISTS found)
        string(REPLACE "|" ";" parts "${edge}")
        list(GET parts 0 file)
        list(GET parts 1 header)
        if(C_EXCEPT AND file MATCHES "${C_EXCEPT}")
            continue()
        endif()
        if(C_ALLOW AND header MATCHES "${C_ALLOW}")
            continue()
        endif()
        string(REGEX MATCH "^(${folders})/" folder "${file}")
        string(APPEND offences "\n  ${file}: includes ${header} (${folder} may not include "
            "from ${higher})")
    endforeach()
    set(${out} "${offences}" PARENT_SCOPE)
endfunction()

# pelorin_include_offences(<root> <out>)
# The includes of a header that a file's layer may not use, one line each (empty: none). The
# table of ARCHITECTURE.md says the same in words; a rule changed here is changed there.
function(pelorin_include_offences root out)
    _pelorin_include_edges(${root} edges)
    set(offences "")
    _pelorin_include_rule(edges offences
        FOLDERS platform FORBIDDEN shared reader plugins tools today setup)
    _pelorin_include_rule(edges offences
        FOLDERS shared FORBIDDEN reader plugins tools today setup)
    # Inside shared/: the engine, the message model, the settings, the progress model and the
    # plug-in contract stand alone; the group database builds on the first four, the search and
    # the rules each on the group database. A folder's tests may use what the folder may.
    set(shared_folders shared/store shared/message shared/settings shared/progress
        shared/transport_abi shared/groupdb shared/search shared/rules)
    foreach(alone IN ITEMS shared/store shared/message shared/settings shared/progress
                           shared/transport_abi)
        set(others ${shared_folders})
        list(REMOVE_ITEM others ${alone})
        _pelorin_include_rule(edges offences FOLDERS ${alone} FORBIDDEN ${others})
    endforeach()
    _pelorin_include_rule(edges offences
        FOLDERS shared/groupdb FORBIDDEN shared/transport_abi shared/search shared/rules)
    _pelorin_include_rule(edges offences
        FOLDERS shared/search FORBIDDEN shared/transport_abi shared/rules)
    _pelorin_include_rule(edges offences
        FOLDERS shared/rules FORBIDDEN shared/transport_abi shared/search)
    # The reader's core below its widgets, in its own order: the transport host, then the
    # synchronization on it; the key map alone; composition on the outbox; the shell over all.
    _pelorin_include_rule(edges offences
        FOLDERS reader/transport reader/sync reader/shell reader/keymap reader/compose
        FORBIDDEN reader/ui tools plugins)
    _pelorin_include_rule(edges offences
        FOLDERS reader/transport FORBIDDEN reader/sync reader/keymap reader/compose reader/shell)
    _pelorin_include_rule(edges offences
        FOLDERS reader/sync FORBIDDEN reader/keymap reader/compose reader/shell)
    _pelorin_include_rule(edges offences
        FOLDERS reader/keymap FORBIDDEN reader/transport reader/sync reader/compose reader/shell)
    _pelorin_include_rule(edges offences
        FOLDERS reader/compose FORBIDDEN reader/keymap reader/shell)
    # The reader and the plug-ins know nothing of the home screen or the installation.
    _pelorin_include_rule(edges offences
        FOLDERS reader tools FORBIDDEN today setup)
    # The plug-ins' tests and benchmarks drive a plug-in through the reader's loader; their
    # dialogs use the reader's artwork and help window.
    _pelorin_include_rule(edges offences
        FOLDERS plugins FORBIDDEN reader tools today setup
        ALLOW "^reader/ui/assets/" EXCEPT "^plugins/[^/]+/(tests|bench)/")
    # No plug-in knows another; the dialogs they share know neither. The plug-ins' picture
    # tool draws the dialogs of both.
    _pelorin_include_rule(edges offences
        FOLDERS plugins/usenet FORBIDDEN plugins/feed)
    _pelorin_include_rule(edges offences
        FOLDERS plugins/feed FORBIDDEN plugins/usenet)
    _pelorin_include_rule(edges offences
        FOLDERS plugins/dialogs FORBIDDEN plugins/usenet plugins/feed EXCEPT "^plugins/dialogs/tests/")
    # The transports' cores know nothing of their dialogs.
    _pelorin_include_rule(edges offences
        FOLDERS plugins/usenet plugins/feed FORBIDDEN plugins/dialogs plugins/usenet/dialogs
        plugins/feed/dialogs EXCEPT "^plugins/[^/]+/(tests|bench|dialogs|tools)/|/transport_[a-z]+\\.cpp$")
    # The home-screen item and the installation share only the settings and the reader's
    # artwork with the reader; their tests drive the companion and the reader as programs.
    _pelorin_include_rule(edges offences
        FOLDERS today FORBIDDEN reader plugins tools setup
        ALLOW "^reader/ui/assets/" EXCEPT "^today/tests/")
    _pelorin_include_rule(edges offences
        FOLDERS setup FORBIDDEN reader plugins tools
        ALLOW "^reader/ui/assets/" EXCEPT "^setup/(tests|tools)/")
    # Below the widgets of each: the core knows neither the item, the host nor the dialogs.
    _pelorin_include_rule(edges offences
        FOLDERS today/core FORBIDDEN today/item today/host setup)
    _pelorin_include_rule(edges offences
        FOLDERS setup/core setup/installer FORBIDDEN setup/chooser today/item today/host)
    set(${out} "${offences}" PARENT_SCOPE)
endfunction()

# pelorin_check_includes(<root>)
# No file includes a header of a layer above its own. Run at configuration time and, so that an
# include added after the last configuration is caught as well, as the test "layer_includes"
# (cmake -P cmake/CheckLayers.cmake).
function(pelorin_check_includes root)
    pelorin_include_offences(${root} offences)
    if(offences)
        message(FATAL_ERROR "Layering: these files include headers of a layer above their "
            "own:${offences}")
    endif()
endfunction()
